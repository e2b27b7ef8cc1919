#include "remote/room_message.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "remote/rendezvous_policy.h"

namespace orva {
namespace {

constexpr const char* kKind = "t";
constexpr const char* kID = "id";
constexpr const char* kBox = "box";
constexpr std::string_view kOfferKind = "offer";
constexpr std::string_view kAnswerKind = "answer";
constexpr std::string_view kForgetKind = "forget";

bool isLowercaseHex(char symbol) {
  return (symbol >= '0' && symbol <= '9') || (symbol >= 'a' && symbol <= 'f');
}

bool isOfferID(const nlohmann::json& value) {
  if (!value.is_string()) return false;
  const auto& id = value.get_ref<const std::string&>();
  return id.size() == RoomMessage::kIDSize && std::ranges::all_of(id, isLowercaseHex);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A nlohmann object keeps its keys sorted, and writes compactly without escaping "/".
nlohmann::json frame(std::string_view kind, const std::string& id, const std::string& box) {
  return {{kBox, box}, {kID, id}, {kKind, kind}};
}

struct FrameOf {
  nlohmann::json operator()(const RoomMessage::Offer& offer) const {
    return frame(kOfferKind, offer.id, offer.box);
  }
  nlohmann::json operator()(const RoomMessage::Answer& answer) const {
    return frame(kAnswerKind, answer.id, answer.box);
  }
  nlohmann::json operator()(const RoomMessage::Forget&) const { return {{kKind, kForgetKind}}; }
};

}  // namespace

std::string RoomMessage::encoded() const {
  try {
    return std::visit(FrameOf{}, value).dump();
  } catch (const nlohmann::json::exception&) {
    return {};  // a text that is no UTF-8
  }
}

std::optional<RoomMessage> RoomMessage::decode(std::string_view text) {
  if (text.size() > kMostFrameBytes) return std::nullopt;
  const auto object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto* kind = member(object, kKind);
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const auto& kindText = kind->get_ref<const std::string&>();
  if (kindText == kForgetKind) return forget();

  const auto* id = member(object, kID);
  const auto* box = member(object, kBox);
  if (id == nullptr || !isOfferID(*id)) return std::nullopt;
  if (box == nullptr || !box->is_string() ||
      !RendezvousPolicy::validBox(box->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  if (kindText == kOfferKind) return offer(id->get<std::string>(), box->get<std::string>());
  if (kindText == kAnswerKind) return answer(id->get<std::string>(), box->get<std::string>());
  return std::nullopt;
}

}  // namespace orva
