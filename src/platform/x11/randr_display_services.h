#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/display_services.h"
#include "platform/x11/randr_arrangement.h"
#include "platform/x11/randr_display_list.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/saved_display_layout.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class DisplayChangeSource;
class XConnection;

// The display services of an X server, through RandR 1.5.
//
// A virtual display is a spare output (one with no monitor behind it, such as the dummy driver's
// DUMMY1 to DUMMY15) given a mode made for it, placed right of the arrangement, and a client
// monitor of the display's name over it; the output carries the display's identity in a property
// of ours, and keeps a second one that says it was ours for as long as the server runs, so it is
// found again although the driver may call it connected after it showed a mode. A display
// mirrors a virtual display by showing the same area and joining its monitor, so the desktop sees
// one monitor of the virtual display's shape.
//
// Whether virtual displays can be made is judged when the services open and after every display
// change: an output that is spare or carries one of ours.
//
// X keeps every change after this program ends. So before its first change the program writes
// the user's layout to a file of this server's under the state folder, and notes there each CRTC
// and monitor it changes; restorePermanent() undoes those changes, leaving what other programs
// changed meanwhile as they left it, and deletes the file, and so does the next open() after a
// crash, while what the crashed run made is still on the server.
class RandrDisplayServices final : public DisplayServices,
                                   public std::enable_shared_from_this<RandrDisplayServices> {
 public:
  using OpenResult = std::variant<std::shared_ptr<RandrDisplayServices>, X11Error>;

  // An empty name means the DISPLAY of the environment. Fails without RandR 1.5.
  static OpenResult open(const std::string& displayName, const std::filesystem::path& stateFolder);
  ~RandrDisplayServices() override;

  RandrDisplayServices(const RandrDisplayServices&) = delete;
  RandrDisplayServices& operator=(const RandrDisplayServices&) = delete;

  // Where the layout to put back is kept for this server.
  const std::filesystem::path& recordFile() const { return recordFile_; }

  std::optional<Layout> layout() override;
  std::vector<Mode> modes(std::uint32_t display) override;
  std::optional<std::vector<Window>> windows() override;
  std::variant<std::unique_ptr<Transaction>, Failure> beginConfiguration() override;
  void restorePermanent() override;
  bool virtualDisplaysAvailable() override;
  std::optional<std::uint32_t> createVirtual(const VirtualDescriptor& descriptor, QueueRef queue,
                                             std::function<void()> onTerminated) override;
  void removeVirtual(std::uint32_t display) override;

 private:
  class RandrTransaction;
  struct Made {
    std::uint32_t id = 0;
    std::string name;    // its monitor's
    std::string output;  // the output that shows it
    std::vector<std::string> modes;
    QueueRef queue;
    std::function<void()> onTerminated;
  };
  struct Spare {
    std::uint32_t output = 0;
    std::uint32_t crtc = 0;
  };

  RandrDisplayServices(std::shared_ptr<XConnection> connection, std::string server,
                       std::filesystem::path recordFile);

  // With the lock held from here on.
  std::optional<RandrState> readState();
  void takeScreenEvents();
  static std::optional<Spare> spareOf(const RandrState& state);
  void judgeAvailability(const RandrState& state);
  bool recordBeforeChange(const RandrState& state, const SavedDisplayLayout::Made& made,
                          const std::vector<SavedDisplayLayout::Shown>& crtcs,
                          const std::vector<std::string>& movedMonitors);
  Outcome complete(const RandrSteps& steps);
  void putBack();
  void removeRemains(const Made& made);
  std::optional<std::uint32_t> make(const VirtualDescriptor& descriptor, const RandrState& state,
                                    const Spare& spare, const std::vector<std::string>& modeNames);

  // On the watch queue.
  void displaysChanged();
  void checkMade(const RandrState& state);

  std::mutex lock_;
  const std::shared_ptr<XConnection> connection_;
  const std::string server_;
  const std::filesystem::path recordFile_;
  std::uint8_t randrFirstEvent_ = 0;
  RandrState::Screen screen_;                // its millimetres as the server last told them
  std::optional<SavedDisplayLayout> saved_;  // set while the record is on disk
  bool userDisplaysMoved_ = false;           // since the record was written
  std::vector<Made> made_;
  std::atomic<bool> available_ = false;  // as last judged, while changes are heard

  SerialQueueRef watchQueue_;
  std::shared_ptr<DisplayChangeSource> changes_;
};

}  // namespace orva::x11
