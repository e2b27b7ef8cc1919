#pragma once

#include <memory>
#include <string>

namespace orva::test {

// A certificate authority made for one test, that issues server certificates (P-256, PEM) for a
// name or an address. Clients trust it by its certificate (for example through SSL_CERT_FILE).
class TestAuthority {
 public:
  struct Issued {
    std::string certificatePem;
    std::string keyPem;
  };

  explicit TestAuthority(const std::string& name);
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certificatePem() const { return certificatePem_; }

  // A server certificate whose one subject alternative name is `host`: an IP entry for an
  // address ("127.0.0.1"), a DNS entry for a name ("localhost").
  Issued issue(const std::string& host) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

}  // namespace orva::test
