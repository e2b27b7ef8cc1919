#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/host_server.h"
#include "remote/remote_access_server.h"

namespace orva::test {

// The server's owner as a test sees it: each report goes to the function set for it, if any.
class ObserverDouble final : public HostServer::Observer {
 public:
  std::function<void(const std::optional<HostServer::ConnectedClient>&)> onClientChanged;
  std::function<void(PhoneSound)> onSound;
  std::function<void(const StatsMessage&, const std::string&)> onStats;
  std::function<void(const std::string&, std::optional<std::uint16_t>)> onStatus;
  std::function<void(const HostServer::PairingState&)> onPairingChanged;
  std::function<void(std::uint16_t)> onPhoneVersion;
  std::function<void(const std::string&, bool, bool)> onPaired;

  void clientChanged(const std::optional<HostServer::ConnectedClient>& client) override {
    if (onClientChanged) onClientChanged(client);
  }
  void soundChanged(PhoneSound sound) override {
    if (onSound) onSound(sound);
  }
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override {
    if (onStats) onStats(stats, resolution);
  }
  void statusReported(const std::string& text, std::optional<std::uint16_t> port) override {
    if (onStatus) onStatus(text, port);
  }
  void pairingChanged(const HostServer::PairingState& state) override {
    if (onPairingChanged) onPairingChanged(state);
  }
  void phoneVersionSeen(std::uint16_t version) override {
    if (onPhoneVersion) onPhoneVersion(version);
  }
  void phonePaired(const std::string& name, bool byQR, bool outside) override {
    if (onPaired) onPaired(name, byQR, outside);
  }
};

// Remote access as a test sees it: each message goes to the function set for it, if any.
class RemoteAccessDouble final : public RemoteAccessServer::Listener {
 public:
  std::function<void(OutsideProbe, const std::string&, std::uint16_t)> onOutsideCheck;
  std::function<void(const PunchOffer&, const Bytes&, std::function<void(PunchAnswer)>)>
      onPunchOffer;
  std::function<void(const PunchReport&)> onPunchReport;
  std::function<void(const std::string&)> onLocalPhone;
  std::function<void(const ClientMessage&, const std::string&)> onPlaceAnswer;
  std::function<void(const std::string&)> onForgetPlace;
  std::function<void()> onRemoteListenerRecovered;

  void phoneCheckedOutside(OutsideProbe probe, const std::string& placeID,
                           std::uint16_t ms) override {
    if (onOutsideCheck) onOutsideCheck(probe, placeID, ms);
  }
  void phoneOfferedPunch(const PunchOffer& offer, const Bytes& deviceKey,
                         std::function<void(PunchAnswer)> reply) override {
    if (onPunchOffer) onPunchOffer(offer, deviceKey, std::move(reply));
  }
  void phoneReportedPunch(const PunchReport& report) override {
    if (onPunchReport) onPunchReport(report);
  }
  void phoneOnLocalNetwork(const std::string& address) override {
    if (onLocalPhone) onLocalPhone(address);
  }
  void phoneAnsweredPlace(const ClientMessage& message, const std::string& from) override {
    if (onPlaceAnswer) onPlaceAnswer(message, from);
  }
  void phoneForgotPlace(const std::string& placeID) override {
    if (onForgetPlace) onForgetPlace(placeID);
  }
  void remoteListenerRecovered() override {
    if (onRemoteListenerRecovered) onRemoteListenerRecovered();
  }
};

}  // namespace orva::test
