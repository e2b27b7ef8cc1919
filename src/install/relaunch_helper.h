#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "platform/process/process_id.h"

namespace orva {

// A small shell that waits for a process to end and then starts the copy of the program in a
// bundle folder, in a session of its own. The process id and the folder reach the script only as
// its positional parameters $1 and $2, always quoted, never as part of its text: no path can
// change what the shell runs.
class RelaunchHelper {
 public:
  // The program's file in a bundle folder.
  static constexpr const char* kProgram = "orva-host";

  enum class Retry {
    none,         // the watcher's form: one start
    onceAfter2s,  // the installer's form: when the first start fails, one more 2 s later
  };

  // The fixed script text.
  static const std::string& script(Retry retry);
  // Starts /bin/sh with the script, `waitFor` as $1 and `bundle` as $2, detached from this
  // process; the shell's id, or why it could not start.
  static std::variant<ProcessId, std::error_code> start(Retry retry, ProcessId waitFor,
                                                        const std::filesystem::path& bundle);
};

}  // namespace orva
