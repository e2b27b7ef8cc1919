#include "remote/place_answer_policy.h"

#include <type_traits>

namespace orva::PlaceAnswerPolicy {

std::optional<Answer> answer(const ClientMessage& message) {
  return std::visit(
      [](const auto& body) -> std::optional<Answer> {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, client::RegisterPlace>) return Answer::register_;
        if constexpr (std::is_same_v<Body, client::IgnorePlace>) return Answer::ignore;
        if constexpr (std::is_same_v<Body, client::ForgetPlace>) return Answer::forget;
        if constexpr (std::is_same_v<Body, client::OutsideCheck>) return Answer::outsideCheck;
        if constexpr (std::is_same_v<Body, PunchOffer> || std::is_same_v<Body, PunchReport>) {
          return Answer::punch;
        }
        return std::nullopt;
      },
      message);
}

}  // namespace orva::PlaceAnswerPolicy
