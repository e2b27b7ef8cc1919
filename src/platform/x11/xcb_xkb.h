#pragma once

// xcb's XKB header names a structure member `explicit`, which C++ reserves: it is included
// through here, with the word renamed for the time of the include.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
