#pragma once

namespace orva {

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE instead of ending the
// process with SIGPIPE, for the whole process: a peer that vanishes mid-write is the caller's to
// report, never a reason to stop.
void ignoreBrokenPipes();

}  // namespace orva
