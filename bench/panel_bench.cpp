// The panel's two costs while a phone streams: taking the once-a-second snapshot whose only
// change is the statistics, and drawing the whole panel once, both with the details open (their
// statistics change with each snapshot). On the offscreen platform, so the figures are the
// panel's own and not a display server's.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "panel/icons/icon_artwork.h"
#include "panel/kit/panel_look.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_texts.h"
#include "panel/sections/mac_menu_content.h"
#include "platform/dispatch/qt_main_queue.h"
#include "platform/settings/settings.h"
#include "platform/text/texts.h"

namespace orva {
namespace {

// A phone streaming with a pairing window open: the busiest panel this far.
MacMenuState streamingState(const MenuTexts& texts, Date now) {
  MacMenuState state;
  state.password = "ABCD-EFGH-K";
  state.hasScreenRecording = true;
  state.hasAccessibility = true;
  state.status = texts.readyStatus();
  state.macName = "민지의 MacBook";
  state.connectedClient = "민지의 iPhone";
  state.sound = MacMenuState::Sound::toPhone;
  state.screenFitted = true;
  state.stats = HostLiveStats{.fps = 60, .mbps = 12, .resolution = "1920×1080"};
  state.pairing.openUntil = now + std::chrono::minutes(4);
  state.port = 7420;
  state.bonjourName = "민지의 MacBook";
  state.addresses = {{"192.168.0.12", "Wi-Fi"}, {"fd7a:115c:a1e0::1f", "VPN"}};
  state.detailsOpenOverride = true;
  return state;
}

// A settings file nobody writes: the details stay open by the snapshot's override.
std::shared_ptr<Settings> unwrittenSettings() {
  return std::make_shared<Settings>(std::filesystem::temp_directory_path() /
                                    ("orva-panel-bench-" + std::to_string(::getpid())) /
                                    "settings.json");
}

struct Panel {
  Texts table;
  MenuTexts texts{table};
  PanelLook look{ColorScheme::light};
  std::shared_ptr<QtMainQueue> queue = QtMainQueue::make("bench.main");
  MacMenuContent content{look,
                         texts,
                         MacMenuActions{},
                         queue,
                         unwrittenSettings(),
                         iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons")};

  Panel() {
    content.apply(streamingState(texts, queue->clock().now()));
    content.show();
    QApplication::processEvents();
  }
};

void applyStatsOnly(benchmark::State& run) {
  Panel panel;
  MacMenuState state = streamingState(panel.texts, panel.queue->clock().now());
  float fps = 0;
  for (auto _ : run) {
    state.stats->fps = (fps += 1);
    panel.content.apply(state);
    QApplication::processEvents();
  }
}
BENCHMARK(applyStatsOnly)->Unit(benchmark::kMicrosecond);

void drawWholePanel(benchmark::State& run) {
  Panel panel;
  QImage image(panel.content.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  for (auto _ : run) {
    image.fill(Qt::white);
    panel.content.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(drawWholePanel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orva

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
