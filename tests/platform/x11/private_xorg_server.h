#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "environment/x_server_process.h"
#include "support/temp_dir.h"

namespace orva::x11::test {

// An Xorg of one test's own with the dummy video driver: sixteen outputs (DUMMY0 showing
// 1920×1080, DUMMY1 to DUMMY15 spare) that take modes a client makes, on a screen that can grow
// to 5120×3200. Its configuration and log live in a folder of its own. Stopped when this object
// goes, or by the kernel when the test process dies.
class PrivateXorgServer {
 public:
  PrivateXorgServer();
  PrivateXorgServer(const PrivateXorgServer&) = delete;
  PrivateXorgServer& operator=(const PrivateXorgServer&) = delete;

  // Empty when the server did not start (no Xorg or no dummy driver on this machine).
  const std::string& displayName() const { return server_.displayName(); }
  pid_t pid() const { return server_.pid(); }
  std::filesystem::path logFile() const { return folder_ / "xorg.log"; }

  // Puts every output but DUMMY0 and DUMMY1 into a client monitor of its own ("BUSY-<n>"), as
  // another program may: one output is left spare. False when xrandr refused one.
  bool leaveOneSpareOutput() const;

 private:
  orva::test::TempDir folder_;
  XServerProcess server_;
};

}  // namespace orva::x11::test
