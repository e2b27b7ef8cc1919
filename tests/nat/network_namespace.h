#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace orva::test {

// A network namespace made for one test and deleted with this object, whatever the test's
// outcome. Everything is set up with `ip -n`, so the computer's own network is never touched.
class NetworkNamespace {
 public:
  // Deletes a leftover of the same name first (a crashed run of the same process id).
  explicit NetworkNamespace(std::string name);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }
  testing::AssertionResult made() const { return made_; }

  // Runs `ip -n <name> <arguments>`; a failure carries the command and what it printed.
  testing::AssertionResult ip(const std::vector<std::string>& arguments) const;

  // Runs `read` on a thread that has entered the namespace, so the real readers see its network
  // while the rest of the test program stays where it is. Nothing when it could not enter.
  template <typename Read>
  std::optional<std::invoke_result_t<Read&>> inside(Read read) const {
    std::optional<std::invoke_result_t<Read&>> result;
    std::thread worker([&] {
      if (enterOnThisThread()) result.emplace(read());
    });
    worker.join();
    return result;
  }

 private:
  bool enterOnThisThread() const;

  std::string name_;
  testing::AssertionResult made_;
};

// Runs the ip tool with these arguments; a failure carries the command and what it printed.
testing::AssertionResult runIp(const std::vector<std::string>& arguments);

// Whether this process may make network namespaces.
bool canMakeNamespaces();

}  // namespace orva::test
