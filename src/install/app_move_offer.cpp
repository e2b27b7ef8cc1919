#include "install/app_move_offer.h"

#include <algorithm>

#include "platform/settings/settings.h"

namespace orva {

std::optional<std::string> AppMoveOffer::verb(const AppMovePlan& plan) {
  switch (plan.kind) {
    case AppMovePlan::Kind::copyIn: return "move";
    case AppMovePlan::Kind::useInstalled: return "open";
    case AppMovePlan::Kind::refresh: return "refresh";
    case AppMovePlan::Kind::blocked: return std::nullopt;
  }
  return std::nullopt;
}

std::string AppMoveOffer::placeField(const std::optional<std::filesystem::path>& original) {
  if (!original) return "translocated";
  return original->lexically_normal().string();
}

std::string AppMoveOffer::key(const std::string& verb, std::int64_t build,
                              const std::string& place) {
  return verb + "\t" + std::to_string(build) + "\t" + place;
}

std::vector<std::string> AppMoveOffer::remembering(const std::string& key,
                                                   const std::vector<std::string>& list) {
  std::vector<std::string> next;
  std::copy_if(list.begin(), list.end(), std::back_inserter(next),
               [&key](const std::string& entry) { return entry != key; });
  next.push_back(key);
  if (next.size() > kRemembered) next.erase(next.begin(), next.end() - kRemembered);
  return next;
}

std::vector<std::string> AppMoveOffer::declined(const Settings& settings) {
  std::vector<std::string> list;
  const auto stored = settings.value(kDeclinedKey);
  if (!stored || !stored->is_array()) return list;
  for (const auto& entry : *stored) {
    if (entry.is_string()) list.push_back(entry.get<std::string>());
  }
  return list;
}

bool AppMoveOffer::wasDeclined(const Settings& settings, const std::string& key) {
  const auto list = declined(settings);
  return std::find(list.begin(), list.end(), key) != list.end();
}

void AppMoveOffer::decline(Settings& settings, const std::string& key) {
  settings.set(kDeclinedKey, remembering(key, declined(settings)));
}

}  // namespace orva
