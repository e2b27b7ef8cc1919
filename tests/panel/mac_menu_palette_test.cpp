/*
 * Pins the palette's colours in both schemes and the way PanelLook picks between them. A table
 * names each role through a pointer to member, so one loop can read the same role from the light
 * and the dark palette and compare it with 8-bit values. The later tests cover extra opacity,
 * choosing by scheme, and a look whose choice changes while a view holds a pointer to it.
 */
#include "panel/kit/mac_menu_palette.h"

#include <gmock/gmock.h>

#include <cmath>

#include "panel/kit/panel_look.h"

namespace orva {
namespace {

// Channels run from 0 to 255, opacity from 0 to 1.
struct Rgb8 {
  int r, g, b;
  double opacity;
};

// role is applied with .* to either palette, so a row cannot compare the light value of one role
// with the dark value of another.
struct RoleCase {
  const char* name;
  PaletteRole role;
  Rgb8 light;
  Rgb8 dark;
};

// Every role in both schemes: 8-bit sRGB and an opacity.
const RoleCase kRoles[] = {
    {"bg", &MacMenuPalette::bg, {234, 223, 207, 1}, {29, 26, 23, 1}},
    {"card", &MacMenuPalette::card, {251, 246, 236, 1}, {45, 41, 36, 1}},
    {"text", &MacMenuPalette::text, {31, 29, 27, 1}, {244, 236, 221, 1}},
    {"sub", &MacMenuPalette::sub, {31, 29, 27, 0.7}, {244, 236, 221, 0.66}},
    {"sep", &MacMenuPalette::sep, {31, 29, 27, 0.3}, {244, 236, 221, 0.26}},
    {"primaryBg", &MacMenuPalette::primaryBg, {31, 29, 27, 1}, {244, 236, 221, 1}},
    {"primaryFg", &MacMenuPalette::primaryFg, {251, 246, 236, 1}, {31, 29, 27, 1}},
    {"track", &MacMenuPalette::track, {213, 200, 179, 1}, {71, 64, 58, 1}},
    {"green", &MacMenuPalette::green, {47, 148, 80, 1}, {87, 184, 112, 1}},
    {"orange", &MacMenuPalette::orange, {232, 115, 12, 1}, {240, 138, 44, 1}},
    {"onOrange", &MacMenuPalette::onOrange, {31, 29, 27, 1}, {31, 29, 27, 1}},
    {"blue", &MacMenuPalette::blue, {42, 91, 208, 1}, {126, 162, 242, 1}},
    {"badgeBg", &MacMenuPalette::badgeBg, {232, 115, 12, 1}, {240, 138, 44, 1}},
    {"badgeFg", &MacMenuPalette::badgeFg, {31, 29, 27, 1}, {31, 29, 27, 1}},
    {"paperWarn", &MacMenuPalette::paperWarn, {252, 227, 197, 1}, {71, 48, 26, 1}},
    {"ticket", &MacMenuPalette::ticket, {241, 230, 208, 1}, {37, 33, 29, 1}},
    {"tileBlue", &MacMenuPalette::tileBlue, {42, 91, 208, 1}, {61, 107, 224, 1}},
    {"onTileBlue", &MacMenuPalette::onTileBlue, {251, 246, 236, 1}, {255, 255, 255, 1}},
    {"tilePink", &MacMenuPalette::tilePink, {242, 154, 184, 1}, {242, 154, 184, 1}},
    {"onTilePink", &MacMenuPalette::onTilePink, {31, 29, 27, 1}, {31, 29, 27, 1}},
    {"shadow", &MacMenuPalette::shadow, {70, 50, 25, 0.24}, {0, 0, 0, 0.55}},
};

void expectColour(const VaskRGBA& stored, const Rgb8& expected) {
  // The components are the 8-bit values over 255 and come back as the same bytes.
  EXPECT_EQ(std::lround(stored.r * 255), expected.r);
  // Rounded, not truncated: a stored 223/255 times 255 may land just below 223, and truncation
  // would then give 222.
  EXPECT_EQ(std::lround(stored.g * 255), expected.g);
  EXPECT_EQ(std::lround(stored.b * 255), expected.b);
  EXPECT_DOUBLE_EQ(stored.a, expected.opacity);
  const QColor painted = stored.color();
  EXPECT_EQ(painted.red(), expected.r);
  EXPECT_EQ(painted.green(), expected.g);
  EXPECT_EQ(painted.blue(), expected.b);
  // QColor keeps alpha in 16 bits, so 0.7 comes back as the nearest step of 1/65535 and not
  // exactly.
  EXPECT_NEAR(painted.alphaF(), expected.opacity, 1.0 / 65535);
  EXPECT_EQ(painted.spec(), QColor::Rgb);
}

TEST(MacMenuPaletteTest, EveryRoleHasItsColourInBothSchemes) {
  static_assert(sizeof(kRoles) / sizeof(kRoles[0]) == 21);
  // Holds while the palette consists of its 21 colours and nothing else. Adding a role changes the
  // size and stops the build until the table and both counts follow.
  static_assert(sizeof(MacMenuPalette) == 21 * sizeof(VaskRGBA), "a role without a case");
  for (const auto& role : kRoles) {
    SCOPED_TRACE(role.name);
    {
      SCOPED_TRACE("light");
      expectColour(MacMenuPalette::light().*role.role, role.light);
    }
    {
      SCOPED_TRACE("dark");
      expectColour(MacMenuPalette::dark().*role.role, role.dark);
    }
  }
}

TEST(MacMenuPaletteTest, AFurtherOpacityMultipliesTheColoursOwn) {
  const auto& light = MacMenuPalette::light();
  // sub has an opacity of 0.7 in the light scheme, and 0.7 times 0.5 is 0.35. text is fully
  // opaque, so the factor comes through unchanged.
  EXPECT_NEAR(light.sub.color(0.5).alphaF(), 0.35, 1e-4);
  EXPECT_NEAR(light.text.color(0.45).alphaF(), 0.45, 1e-4);
  // rgb() leaves the alpha out, so this compares red, green and blue alone.
  EXPECT_EQ(light.text.color(0.45).rgb(), light.text.color().rgb());
}

TEST(MacMenuPaletteTest, TheDesktopsSchemeChoosesThePalette) {
  // Compares addresses: forScheme must return the shared palette itself, not an equal copy.
  EXPECT_EQ(&MacMenuPalette::forScheme(ColorScheme::dark), &MacMenuPalette::dark());
  EXPECT_EQ(&MacMenuPalette::forScheme(ColorScheme::light), &MacMenuPalette::light());
  EXPECT_NE(MacMenuPalette::light(), MacMenuPalette::dark());
}

TEST(PanelLookTest, APanelWithoutAChoicePaintsDark) {
  const PanelLook look;
  EXPECT_FALSE(look.scheme().has_value());
  EXPECT_EQ(&look.palette(), &MacMenuPalette::dark());
}

TEST(PanelLookTest, OneChoiceChangesThePaletteEveryViewReads) {
  PanelLook look;
  // Taken once, before any choice. The checks below read the palette through it again after each
  // choice; a view that stored the palette reference instead would keep the old colours.
  const PanelLook* viewsLook = &look;  // what a view keeps: the panel's one look
  const PaletteRole role = &MacMenuPalette::card;

  look.choose(ColorScheme::light);
  EXPECT_EQ(viewsLook->palette().*role, MacMenuPalette::light().card);
  look.choose(ColorScheme::dark);
  EXPECT_EQ(viewsLook->palette().*role, MacMenuPalette::dark().card);
  EXPECT_EQ(&PanelLook(ColorScheme::light).palette(), &MacMenuPalette::light());
}

}  // namespace
}  // namespace orva
