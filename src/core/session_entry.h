#pragma once

#include <string>
#include <utility>

namespace orva {

// How a phone's connection arrived. Every entry but `lan` counts as outside.
struct SessionEntry {
  enum class Kind { punched, qrDoor, lan, wan };
  Kind kind = Kind::lan;
  std::string id;  // the door's device id (punched) or ticket id (qrDoor); empty otherwise

  static SessionEntry punched(std::string deviceID) { return {Kind::punched, std::move(deviceID)}; }
  static SessionEntry qrDoor(std::string ticketID) { return {Kind::qrDoor, std::move(ticketID)}; }
  static SessionEntry lan() { return {Kind::lan, {}}; }
  static SessionEntry wan() { return {Kind::wan, {}}; }

  bool isOutside() const { return kind != Kind::lan; }
  friend bool operator==(const SessionEntry&, const SessionEntry&) = default;
};

}  // namespace orva
