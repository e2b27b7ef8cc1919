#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "environment/x_server_process.h"

namespace orva::x11::test {

// An Xvfb of one test's own, for tests that change what every client of a server sees (its
// monitors, its size, the pointer) and so must not share the test services' server with tests
// running beside them. It picks a free display number itself. Stopped when this object goes,
// or by the kernel when the test process dies.
class PrivateXServer {
 public:
  // `depth` is bits per pixel; `arguments` go to Xvfb as well (say, "-extension" "MIT-SHM" to
  // leave an extension out).
  PrivateXServer(int width = 1280, int height = 720, int depth = 24,
                 const std::vector<std::string>& arguments = {});
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Empty when the server did not start.
  const std::string& displayName() const { return server_.displayName(); }
  // The server's process, for benchmarks that count what it spends.
  pid_t pid() const { return server_.pid(); }

 private:
  XServerProcess server_;
};

}  // namespace orva::x11::test
