#pragma once

#include <string>
#include <variant>

namespace orva::audio {

// Why talking to the sound server failed. Typed, so that callers decide by kind (and the
// server's error code), never by the text, which is for the log and the session's notice only.
struct SoundServerError {
  enum class Kind {
    unreachable,  // no sound server answered, or the connection to it broke
    timedOut,     // the server did not answer in time
    refused,      // the server refused the request; `code` is its error code
  };

  Kind kind = Kind::refused;
  int code = 0;
  std::string description;
};

// A value from the sound server, or why there is none.
template <class T>
using SoundResult = std::variant<T, SoundServerError>;

}  // namespace orva::audio
