#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace orva::test {

// A bundle of the test build's program `program` at `bundle`: the program, its resources and an
// Info.json of version "1.<build>" and build `build`, signed with `key`. Fails the test when the
// signer refuses.
void makeHostBundle(const std::filesystem::path& program, const std::filesystem::path& bundle,
                    const std::string& build, const Bytes& key);

// The running processes of a program named "orva-host" whose executable lies inside one of
// `folders`: the copies a test started there, and the ones those started.
std::vector<pid_t> hostCopiesUnder(const std::vector<std::filesystem::path>& folders);

// Every process that runs a program from inside one of `folders` or was given a path inside one
// of them as an argument: the copies, and the helpers waiting to start one (a relaunch helper's
// shell), which a test that ends early must end too.
std::vector<pid_t> processesUnder(const std::vector<std::filesystem::path>& folders);

// Checks `condition` every 100 ms until it holds or `patience` has passed; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds patience);

// The whole text of a file; empty when it cannot be read.
std::string hostFileText(const std::filesystem::path& file);

}  // namespace orva::test
