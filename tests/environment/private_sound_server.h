#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace orva::test {

// A PulseAudio of the test's own, for tests that add sinks, move streams or silence the speakers:
// one null sink "speakers" at 48 kHz, which is the default output. It keeps its files in a folder
// of its own, takes clients without a cookie (the socket sits in that private folder), never
// reaches for a session bus, and is stopped when this object goes, or by the kernel when the test
// process dies.
class PrivateSoundServer {
 public:
  PrivateSoundServer();
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // "unix:…/pulse/native", for PULSE_SERVER; empty when the server did not start.
  const std::string& address() const { return address_; }
  // The server's own messages, for a test that fails to explain itself.
  std::string log() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace orva::test
