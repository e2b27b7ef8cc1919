#pragma once

#include <optional>

#include "protocol/client_message.h"

namespace orva::PlaceAnswerPolicy {

// The kinds of place message a phone sends; everything else a phone says is no place answer.
enum class Answer { register_, ignore, forget, outsideCheck, punch };

std::optional<Answer> answer(const ClientMessage& message);

}  // namespace orva::PlaceAnswerPolicy
