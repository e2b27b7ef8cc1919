#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/clipboard/pasteboard.h"
#include "platform/dispatch/queue.h"
#include "platform/log/log_store_reader.h"

namespace orva {

// Copies the last three days of the program's log to the clipboard as a report a person can
// paste into a message, with addresses and passwords hidden. The store is read on a queue of its
// own, so the panel stays responsive however long the journal takes; the clipboard is written on
// the main queue.
class MacLogExport {
 public:
  static constexpr std::chrono::hours kWindow{72};

  struct Parts {
    QueueRef main;     // the clipboard's queue; copyLog is called and finishes here
    QueueRef reading;  // where the store and the machine's files are read
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<LogStoreReader> store;
    // The running version's title, "1.4 (52)".
    std::string appTitle;
    // The access password in use, asked on the main queue at each copy; it never leaves in the
    // report.
    std::function<std::string()> currentPassword;
  };

  explicit MacLogExport(Parts parts);

  // Called on the main queue; `done` runs there once the report is on the clipboard. Copies
  // asked for while one runs each run to the end.
  void copyLog(std::function<void()> done);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace orva
