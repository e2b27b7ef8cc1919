#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orva {

// Runs a system tool without a shell and gives what it printed on its standard output, when it
// exits with status 0 within `limit`; a tool still running then is killed and gives nothing.
// Its standard error is discarded. Blocks the calling thread for as long as the tool runs.
std::optional<std::string> runTool(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit);

// What a tool said while it ran to its end, for showing to a person as it is.
struct ToolTranscript {
  // Set when the tool could not start at all: the system's reason, in words.
  std::optional<std::string> startFailure;
  // Its standard output and standard error, interleaved as it wrote them.
  std::string output;
  // Its exit status; when a signal ended it, 128 plus the signal's number, as shells report it.
  int status = 0;
};

// Runs a tool found on the PATH, without a shell, with its standard output and standard error in
// one pipe, and waits for it however long it takes. The pipe is read to its end before the exit
// is awaited, so a tool with much to say never stalls on a full pipe.
ToolTranscript runToolToTheEnd(const std::string& name, const std::vector<std::string>& arguments);

// Runs the executable at `tool` (no PATH search, no shell) with `arguments`, each one argument,
// and waits for it: standard input is inherited, standard output and standard error go to
// /dev/null, and no descriptor above 2 reaches it. Gives its exit status, 128 plus the signal's
// number when a signal ended it, and -1 when it could not be started. Blocks the calling thread.
std::int32_t runToolForStatus(const std::filesystem::path& tool,
                              const std::vector<std::string>& arguments);

}  // namespace orva
