#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/host_published.h"
#include "core/just_paired.h"
#include "core/pairing_state.h"
#include "core/phone_sound.h"
#include "core/qr_link.h"
#include "install/updater_published.h"
#include "panel/model/menu_bar_icon_style.h"
#include "panel/model/menu_phase.h"
#include "panel/model/menu_texts.h"
#include "platform/dispatch/clock.h"
#include "platform/text/texts.h"
#include "remote/path_finder_state.h"
#include "remote/remote_access_published.h"
#include "remote/remote_access_status.h"
#include "values/punch_values.h"

namespace orva {

class AddressKinds;

// Everything the panel shows, taken in one piece from what the host controller (its server and
// remote access included) and the updater publish, and the icon setting, each time one of them
// changes. The panel draws from this alone.
struct MacMenuState {
  // Where the computer's sound goes while a phone is logged in.
  enum class Sound { off, toPhone, unavailable };

  // One of the computer's addresses with the kind of interface it is on ("VPN", "Wi-Fi", the
  // looked-up "이더넷"), none when that cannot be told.
  struct Address {
    std::string text;
    std::optional<std::string> kind;
    friend bool operator==(const Address&, const Address&) = default;
  };

  // The pairing link shown as a QR code while a QR window is open.
  struct QR {
    std::string link;
    Date until;
    bool inUse = false;  // a phone is logging in with its ticket right now
    static QR from(const QRLink& link);
    friend bool operator==(const QR&, const QR&) = default;
  };

  // The banner after a phone was paired.
  struct JustPaired {
    std::string name;
    bool outsideTurnedOn = false;  // a pairing from outside switched access from outside on
    Date at;
    static JustPaired from(const ::orva::JustPaired& paired);
    friend bool operator==(const JustPaired&, const JustPaired&) = default;
  };

  // The version row.
  struct AppVersion {
    std::string title;          // the running version's title
    std::string line;           // what the updater says
    bool phoneIsNewer = false;  // a phone of a newer protocol knocked while updating is off
    bool canUpdateNow = false;
    // The row from what the updater publishes, under `title`, the running copy's title (the
    // installer's currentTitle()).
    static AppVersion from(const UpdaterPublished& updater, std::string title, const Texts& texts);
    friend bool operator==(const AppVersion&, const AppVersion&) = default;
  };

  static Sound soundFrom(PhoneSound sound);

  // The snapshot of what the host controller publishes, `host`, with the updater's version row
  // and the stored icon style; the addresses get their kinds from `addressKinds`. The details'
  // open state is the stored one.
  static MacMenuState from(const HostPublished& host, AppVersion appVersion,
                           MenuBarIconStyle iconStyle, AddressKinds& addressKinds);

  std::string password;
  bool hasScreenRecording = false;
  bool hasAccessibility = false;
  std::optional<std::string> connectedClient;  // the logged-in phone's name
  // Which registered phone is logged in: names may repeat, ids do not. None while the phone is
  // known by the password or a QR ticket alone.
  std::optional<std::string> connectedDeviceID;
  bool connectedFromOutside = false;
  std::optional<HostLiveStats> stats;
  Sound sound = Sound::off;
  std::string status;  // the server's status text
  std::optional<std::uint16_t> port;
  std::vector<Address> addresses;
  std::optional<std::string> bonjourName;
  PairingState pairing;
  bool launchAtLogin = false;
  RemoteAccessStatus remoteStatus;
  bool remoteEnabled = false;
  bool remoteCanEnable = false;
  bool remoteOnBattery = false;
  std::optional<RemoteAccessPhoneCheck> remotePhoneCheck;
  std::optional<PunchCheck> remotePunchCheck;
  PathFinderState remoteHelper;
  // When set, replaces the stored open or closed state of the details section.
  std::optional<bool> detailsOpenOverride;
  std::string macName;
  bool macSpeakerMuted = false;  // silenced while the phone plays the sound
  bool screenFitted = false;
  AppVersion appVersion;
  MenuBarIconStyle menuBarIconStyle = MenuBarIconStyle::outline;
  bool passwordTemporary = false;  // the password in use is not in the keychain
  bool loginItemProblem = false;   // launch at login was asked for but is not in force
  bool localNetworkBlocked = false;
  bool canOpenFirewallSettings = false;  // a settings program of the local firewall is installed
  std::optional<QR> qr;
  bool qrExpired = false;
  std::optional<JustPaired> justPaired;

  MenuPhase phase(const MenuTexts& texts) const;
  // A store problem hides the QR code; otherwise it shows with a link, after the window ran
  // out (to offer a new one), or while pairing stays open because no phone is paired.
  bool showsQR() const;
};

std::string title(MacMenuState::Sound sound, const Texts& texts);

}  // namespace orva

template <>
struct std::hash<orva::MacMenuState::Address> {
  std::size_t operator()(const orva::MacMenuState::Address& address) const noexcept;
};
