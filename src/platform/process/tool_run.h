#pragma once

#include <chrono>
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

}  // namespace orva
