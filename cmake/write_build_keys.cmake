# Writes the source of BuildKeys::trust() from the public-key files and revoked ids that CONFIG
# names, into OUTPUT (rewritten only when it changes).
include("${CONFIG}")

set(pinned "")
foreach(file IN LISTS KEY_FILES)
  file(STRINGS "${file}" lines LIMIT_COUNT 1)
  list(LENGTH lines count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${file} holds no Ed25519 public key")
  endif()
  list(GET lines 0 key)
  if(NOT key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${file} holds no Ed25519 public key (64 hexadecimal digits)")
  endif()
  string(LENGTH "${key}" digits)
  if(NOT digits EQUAL 64)
    message(FATAL_ERROR "${file} holds no Ed25519 public key (64 hexadecimal digits)")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${key}")
  string(APPEND pinned "      Bytes{${bytes}},\n")
endforeach()

set(revoked "")
foreach(id IN LISTS REVOKED)
  string(APPEND revoked "      \"${id}\",\n")
endforeach()

file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [==[
// Written by the build from its configuration: the signing keys it pins and the revoked key ids.
#include "install/build_keys.h"

namespace orva::BuildKeys {

BundleTrust::Keys trust() {
  return {
    .pinned = {
@pinned@    },
    .revoked = {
@revoked@    },
  };
}

}  // namespace orva::BuildKeys
]==])
