#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/host_session.h"

namespace orva::test {

// A session's owner as a test plays it: each answer or report goes to the function of its name,
// and one left unset refuses, proves nothing or hears nothing.
struct SessionDelegateStub final : HostSession::Delegate {
  std::function<LoginVerdict(const HelloMessage&, const std::optional<Bytes>&)> verifier;
  std::function<bool(const HelloMessage&, const std::optional<Bytes>&)> proofCheck;
  std::function<void(const HostSessionRef&)> onSecured;
  std::function<void(const HostSessionRef&, const LoginVerdict&, const HelloMessage&)>
      onAuthenticated;
  std::function<void(const HostSessionRef&, const std::optional<net::NetError>&)> onClosed;
  std::function<void(const StatsMessage&, const std::string&)> onStats;
  std::function<void(const HostSessionRef&, const ClientMessage&)> onPlace;
  std::function<void(const HostSessionRef&, PhoneSound)> onSound;
  std::function<void(std::uint16_t)> onVersionMismatch;

  LoginVerdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    return verifier ? verifier(hello, exporter) : LoginVerdict::reject("");
  }
  bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter) override {
    return proofCheck && proofCheck(hello, exporter);
  }
  void secured(const HostSessionRef& session) override {
    if (onSecured) onSecured(session);
  }
  void authenticated(const HostSessionRef& session, const LoginVerdict& verdict,
                     const HelloMessage& hello) override {
    if (onAuthenticated) onAuthenticated(session, verdict, hello);
  }
  void closed(const HostSessionRef& session, const std::optional<net::NetError>& error) override {
    if (onClosed) onClosed(session, error);
  }
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override {
    if (onStats) onStats(stats, resolution);
  }
  void placeMessage(const HostSessionRef& session, const ClientMessage& message) override {
    if (onPlace) onPlace(session, message);
  }
  void soundChanged(const HostSessionRef& session, PhoneSound sound) override {
    if (onSound) onSound(session, sound);
  }
  void otherVersion(std::uint16_t version) override {
    if (onVersionMismatch) onVersionMismatch(version);
  }
};

}  // namespace orva::test
