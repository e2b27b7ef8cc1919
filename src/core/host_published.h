#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/just_paired.h"
#include "core/pairing_state.h"
#include "core/phone_sound.h"
#include "core/qr_link.h"
#include "remote/remote_access_published.h"

namespace orva {

struct StatsMessage;

// The running stream's figures as the panel shows them.
struct HostLiveStats {
  float fps = 0;
  double mbps = 0;
  double targetMbps = 0;
  float latencyMs = 0;
  float encodeMs = 0;
  std::uint32_t dropped = 0;
  std::string resolution;

  static HostLiveStats from(const StatsMessage& stats, std::string resolution);
  friend bool operator==(const HostLiveStats&, const HostLiveStats&) = default;
};

// Everything the host controller shows the panel, its server's and remote access's parts
// included, taken whole for every snapshot. Plain values: whoever shows them needs none of the
// services behind them.
struct HostPublished {
  std::string password;
  bool passwordTemporary = false;  // the password in use is not in the keyring
  bool hasScreenRecording = false;
  bool hasAccessibility = false;
  std::optional<std::string> connectedClient;  // the logged-in phone's name
  // Which registered phone is logged in; none while it is known by the password or a QR ticket.
  std::optional<std::string> connectedDeviceID;
  bool connectedFromOutside = false;
  std::optional<HostLiveStats> stats;
  PhoneSound sound = PhoneSound::off;
  bool macSpeakerMuted = false;  // silenced while the phone plays the sound
  bool screenFitted = false;
  std::string status;  // the server's status text
  std::optional<std::uint16_t> port;
  std::vector<std::string> addresses;
  std::optional<std::string> bonjourName;
  PairingState pairing;
  bool launchAtLogin = false;
  bool loginItemProblem = false;  // launch at login was asked for but is not in force
  std::optional<QRLink> qr;
  bool qrExpired = false;
  std::optional<JustPaired> justPaired;
  bool localNetworkBlocked = false;
  std::string macName;  // the computer's name as the server announces it
  RemoteAccessPublished remote;
  friend bool operator==(const HostPublished&, const HostPublished&) = default;
};

}  // namespace orva
