#pragma once

#include <string>

namespace orva::x11 {

// Why talking to the X server failed. Typed, so that callers decide by kind (and X error code),
// never by the text, which is for the log only.
struct X11Error {
  enum class Kind {
    noDisplay,          // no X server answered at the display name (or DISPLAY is unset)
    connectionLost,     // the connection broke; nothing more will work on it
    missingExtension,   // the server lacks an extension this needs; the description names it
    unsupportedFormat,  // the screen's pixels are not 32-bit B,G,R,X words
    outsideScreen,      // the rectangle is empty or not wholly on the screen (X's BadMatch)
    noMemory,           // the picture's memory could not be had
    request,            // the server refused a request; `code` is the X error code
  };

  // X's error codes that callers tell apart.
  static constexpr int kBadMatch = 8;

  Kind kind = Kind::request;
  int code = 0;
  std::string description;
};

}  // namespace orva::x11
