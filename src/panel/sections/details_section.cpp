/*
 * Builds all the detail blocks once, then feeds them snapshots only while the section is open. A
 * snapshot that comes while it is folded is kept, replacing any earlier one, and is applied on
 * opening before the box is shown. Whether it is open comes from the snapshot's override if there
 * is one, else from the stored setting. User actions write the setting, refresh the open state and
 * then report the resize, whereas a snapshot reports none.
 */
#include "panel/sections/details_section.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "panel/sections/detail_block_view.h"
#include "panel/sections/granted_chip.h"

namespace orva {
namespace {

constexpr int kSectionPadding = 12;
constexpr int kBottomPadding = 4;
constexpr int kChipSpacing = 14;

// The order here is the order on screen. Slots in `blocks_` go by the enumerator's value instead,
// so these eight values must stay within 0 to 7.
constexpr std::array<DetailBlock, 8> kBlocks = {
    DetailBlock::liveStats,  DetailBlock::iPhones,         DetailBlock::remoteAccess,
    DetailBlock::addresses,  DetailBlock::permissions,     DetailBlock::menuBarIcon,
    DetailBlock::appVersion, DetailBlock::troubleshooting,
};

std::size_t indexOf(DetailBlock block) { return static_cast<std::size_t>(block); }

}  // namespace

// Members are initialised in the order of their declaration: `settings_` has to stay ahead of
// `stored_`, which reads through it, and `box_` ahead of `scroll_`, which takes it as parent. A
// setting that was never stored counts as folded.
DetailsSection::DetailsSection(const PanelContext& context, std::shared_ptr<Settings> settings,
                               const ArtworkLoader& iconArtwork, QWidget* parent)
    : context_(&context),
      settings_(std::move(settings)),
      stored_(settings_->boolean(kOpenSetting).value_or(false)),
      box_(new PanelBox(
          {.padding = QMargins(kSectionPadding, 0, kSectionPadding, 0), .cut = PaperCut::three},
          context.look, parent)),
      disclosure_(new DisclosureRow(context.text("자세히"), context.look)),
      scroll_(new MacScrollBox(kMaxHeight, context.look, context.mainQueue, box_)),
      stats_(new StatsGrid(context)),
      devicesList_(new DevicesList(context)),
      devicesMenu_(new DevicesMenu(context)),
      remote_(new RemoteAccessDetailsView(context)),
      addresses_(new AddressList(context.look)),
      pickerHolder_(new QWidget),
      version_(new VersionRow(context)),
      logCopy_(new LogCopyRow(context)) {
  disclosure_->setStateTexts(context.text("펼쳐짐"), context.text("접힘"));
  QObject::connect(disclosure_, &QAbstractButton::clicked, [this] { toggle(); });

  // A picker previews one kind only: one each, made now so that a new phase only swaps them.
  auto* pickers = new QVBoxLayout(pickerHolder_);
  pickers->setContentsMargins(0, 0, 0, 0);
  pickers->setSpacing(0);
  for (const MenuBarIcon::Kind kind : MenuBarIcon::kAllKinds) {
    auto* picker = new MenuBarIconPicker(
        MenuBarIconStyle::outline, kind,
        [actions = &context.actions](MenuBarIconStyle style) {
          if (actions->setMenuBarIconStyle) actions->setMenuBarIconStyle(style);
        },
        iconArtwork, context.texts.table(), context.look);
    // Idle is only the starting choice; showPicker() swaps the pickers once a snapshot is applied.
    // The slot is the kind's value, which showPicker() relies on.
    picker->setVisible(kind == MenuBarIcon::Kind::idle);
    pickers->addWidget(picker);
    pickers_[static_cast<std::size_t>(kind)] = picker;
  }

  const auto contentOf = [&](DetailBlock block) -> QWidget* {
    switch (block) {
      case DetailBlock::liveStats: return stats_;
      case DetailBlock::iPhones: return devicesList_;
      case DetailBlock::remoteAccess: return remote_;
      case DetailBlock::addresses: return addresses_;
      case DetailBlock::permissions: return permissionsRow();
      case DetailBlock::menuBarIcon: return pickerHolder_;
      case DetailBlock::appVersion: return version_;
      case DetailBlock::troubleshooting: return logCopy_;
    }
    return nullptr;
  };
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, kBottomPadding);
  column->setSpacing(0);
  for (const DetailBlock block : kBlocks) {
    // Only the phones' block has a control beside its title.
    QWidget* trailing = block == DetailBlock::iPhones ? devicesMenu_ : nullptr;
    auto* view = detailBlockView(QString::fromStdString(title(block, context.texts.table())),
                                 trailing, contentOf(block), context.look);
    blocks_[indexOf(block)] = view;
    column->addWidget(view);
  }
  // Blocks that come with a snapshot wait for it.
  for (const DetailBlock block :
       {DetailBlock::liveStats, DetailBlock::remoteAccess, DetailBlock::permissions}) {
    blocks_[indexOf(block)]->hide();
  }
  // The box scrolls up and down only: a block wider than the card is squeezed into it rather
  // than pushing every other block past the card's edge.
  content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  scroll_->setContent(content);

  auto& section = box_->content();
  section.addWidget(disclosure_);
  section.addWidget(scroll_);
  showOpenState();
}

QWidget* DetailsSection::permissionsRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kChipSpacing);
  layout->addWidget(new GrantedChip(*context_, "화면 기록"), 0, Qt::AlignVCenter);
  layout->addWidget(new GrantedChip(*context_, "손쉬운 사용"), 0, Qt::AlignVCenter);
  layout->addStretch(1);
  return row;
}

// The override wins in both directions: stored true with an override of false is folded.
bool DetailsSection::isOpen() const { return override_.value_or(stored_); }

// The override is taken first because isOpen() reads it. When open, the kept snapshot is dropped,
// or showOpenState() would apply that older one over this one.
void DetailsSection::apply(const MacMenuState& state) {
  override_ = state.detailsOpenOverride;
  if (isOpen()) {
    pending_.reset();
    applyBlocks(state);
  } else {
    pending_ = state;
  }
  showOpenState();
}

// The value stored is the reverse of what is shown, not of what was stored: with an override of
// true over a stored false, a click stores false and the section stays open.
void DetailsSection::toggle() {
  // With an override in force the setting still changes; the section keeps to the override.
  storeOpen(!isOpen());
  showOpenState();
  if (resized_) resized_();
}

// The order matters: opening first applies a kept snapshot, which gives the remote block its
// visibility and name, and the resize is reported before the box is asked to look for that name.
// An override of false still keeps the section folded, though the setting is now open.
void DetailsSection::showRemoteDetails() {
  storeOpen(true);
  showOpenState();
  if (resized_) resized_();
  scroll_->setRevealFocus(kRemoteBlock);
}

void DetailsSection::storeOpen(bool open) {
  stored_ = open;
  settings_->set(kOpenSetting, open);
}

void DetailsSection::showOpenState() {
  const bool open = isOpen();
  // The blocks are filled before the box becomes visible, so it does not open on old contents.
  if (open && pending_) {
    applyBlocks(*pending_);
    pending_.reset();
  }
  disclosure_->setOpen(open);
  scroll_->setVisible(open);
}

void DetailsSection::applyBlocks(const MacMenuState& state) {
  const auto shown = detailBlocks(state);
  for (const DetailBlock block : kBlocks) {
    blocks_[indexOf(block)]->setVisible(std::find(shown.begin(), shown.end(), block) !=
                                        shown.end());
  }
  // Only a block that is there can be brought to the top.
  auto& remoteBlock = block(DetailBlock::remoteAccess);
  const QString remoteName = state.remoteEnabled ? QString(kRemoteBlock) : QString();
  // With remote access off the name is empty, so a search for it finds nothing to bring up.
  if (remoteBlock.objectName() != remoteName) remoteBlock.setObjectName(remoteName);

  // Without a client or its numbers the grid is left as it was; the same goes for the remote view
  // while remote access is off.
  if (state.connectedClient && state.stats) stats_->apply(*state.stats, state.sound);
  devicesList_->apply(state);
  devicesMenu_->apply(state);
  if (state.remoteEnabled) remote_->apply(state);
  addresses_->apply(state);
  // The phase decides which kind of icon is previewed, the snapshot which style is marked.
  showPicker(state.phase(context_->texts).iconKind(), state.menuBarIconStyle);
  version_->apply(state.appVersion);
}

void DetailsSection::showPicker(MenuBarIcon::Kind kind, MenuBarIconStyle selected) {
  const auto index = static_cast<std::size_t>(kind);
  for (std::size_t other = 0; other < pickers_.size(); ++other) {
    pickers_[other]->setVisible(other == index);
  }
  // Only the picker being shown is brought up to date. The others may hold an older style, which
  // is corrected when their kind comes up.
  if (pickers_[index]->selected() != selected) pickers_[index]->setSelected(selected);
}

}  // namespace orva
