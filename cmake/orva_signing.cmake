# The keys a build pins for telling a signed release of orva-host from any other copy.
#
# A release build names the public-key files of its signing keys (each 64 hexadecimal digits, as
# `orva-sign keygen` writes them) and the ids of revoked keys. A build given no key pins nothing:
# every copy it runs counts as self-built and never updates itself. The test build (only
# scripts/test turns it on) makes a key pair of its own in the build tree and pins that one key;
# it can never be a release build too.

option(ORVA_TEST_SIGNING "Pin a signing key made in the build tree, for the tests" OFF)
set(ORVA_RELEASE_KEYS "" CACHE STRING
    "Public-key files of the release signing keys (a list; relative paths start at the sources)")
set(ORVA_REVOKED_KEYS "" CACHE STRING
    "Ids (16 hexadecimal digits) of signing keys that were revoked (a list)")

if(ORVA_TEST_SIGNING AND NOT ORVA_RELEASE_KEYS STREQUAL "")
  message(FATAL_ERROR
    "ORVA_TEST_SIGNING pins the test build's own key and cannot be combined with ORVA_RELEASE_KEYS")
endif()

set(ORVA_PINNED_KEY_FILES "")
foreach(file IN LISTS ORVA_RELEASE_KEYS)
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "ORVA_RELEASE_KEYS: ${file} does not exist")
  endif()
  list(APPEND ORVA_PINNED_KEY_FILES "${file}")
endforeach()
foreach(id IN LISTS ORVA_REVOKED_KEYS)
  if(NOT id MATCHES "^[0-9a-f]{16}$")
    message(FATAL_ERROR "ORVA_REVOKED_KEYS: ${id} is not a key id (16 lower-case hexadecimal digits)")
  endif()
endforeach()

# The test build's private key, for the tests that sign bundles with it. Never committed: it lives
# in the build tree only. Empty in every other build, whose tests that sign skip.
set(ORVA_TEST_SIGNING_KEY "")
if(ORVA_TEST_SIGNING)
  set(ORVA_TEST_SIGNING_KEY "${CMAKE_BINARY_DIR}/test-signing/orva-test.key")
  list(APPEND ORVA_PINNED_KEY_FILES "${ORVA_TEST_SIGNING_KEY}.pub")
endif()

# A library `orva_<name>` with BuildKeys::trust(): the pinned keys and the revoked ids. Called
# where the orva-sign program is defined, which makes the test build's key pair.
function(orva_build_keys name)
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/build_keys.cpp")
  set(config "${CMAKE_CURRENT_BINARY_DIR}/build_keys_config.cmake")
  file(CONFIGURE OUTPUT "${config}" CONTENT
    "set(KEY_FILES [==[${ORVA_PINNED_KEY_FILES}]==])\nset(REVOKED [==[${ORVA_REVOKED_KEYS}]==])\n")
  if(ORVA_TEST_SIGNING)
    # Made once: later builds keep the key, so bundles signed earlier still verify.
    add_custom_command(
      OUTPUT "${ORVA_TEST_SIGNING_KEY}" "${ORVA_TEST_SIGNING_KEY}.pub"
      COMMAND "${CMAKE_COMMAND}" -E rm -f "${ORVA_TEST_SIGNING_KEY}" "${ORVA_TEST_SIGNING_KEY}.pub"
      COMMAND orva-sign keygen "${ORVA_TEST_SIGNING_KEY}"
      COMMENT "Making the test build's signing key"
      VERBATIM)
  endif()
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND "${CMAKE_COMMAND}" "-DCONFIG=${config}" "-DOUTPUT=${generated}"
            -P "${PROJECT_SOURCE_DIR}/cmake/write_build_keys.cmake"
    DEPENDS "${config}" ${ORVA_PINNED_KEY_FILES} "${PROJECT_SOURCE_DIR}/cmake/write_build_keys.cmake"
    COMMENT "Writing the build's pinned signing keys"
    VERBATIM)
  orva_library(${name} SOURCES "${generated}" DEPENDS install_signing)
endfunction()
