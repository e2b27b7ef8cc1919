/*
 * Asks the glibc loaded at run time, not the build's headers.
 */
#include "platform/machine/c_library_version.h"

#include <gnu/libc-version.h>

namespace orva {

std::string cLibraryVersion() { return gnu_get_libc_version(); }

}  // namespace orva
