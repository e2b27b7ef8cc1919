# `cmake --install` writes a bundle: the install prefix is the bundle folder itself (for example
# ~/.local/opt/orva-host or /opt/orva-host) holding the orva-host executable, its resources,
# Info.json with the version and build number, and Signature/ with an unsigned manifest of it all.
# A release is then signed with `orva-sign sign <bundle> <key file>`.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/orva-host" CACHE PATH "The bundle folder to install into" FORCE)
endif()
set(ORVA_BUILD_NUMBER "1" CACHE STRING "The build number a bundle carries (CFBundleVersion)")
set(ORVA_UPDATE_FEED_URL "" CACHE STRING "The release feed a bundle names (ORVAUpdateFeedURL)")

if(NOT ORVA_BUILD_NUMBER MATCHES "^[0-9]+$")
  message(FATAL_ERROR "ORVA_BUILD_NUMBER must be a decimal number, not \"${ORVA_BUILD_NUMBER}\"")
endif()
# The URL goes into a JSON text as it is: printable ASCII with nothing that would need escaping.
if(ORVA_UPDATE_FEED_URL MATCHES "[\"\\\\]" OR ORVA_UPDATE_FEED_URL MATCHES "[^ -~]")
  message(FATAL_ERROR "ORVA_UPDATE_FEED_URL may hold only printable ASCII, no quotes or backslashes")
endif()

# The protocol version the host speaks, from its one definition.
file(STRINGS "${PROJECT_SOURCE_DIR}/src/protocol/host_message.h" version_line
     REGEX "kVersion = [0-9]+;")
string(REGEX MATCH "kVersion = ([0-9]+)" version_line "${version_line}")
set(ORVA_PROTOCOL_VERSION "${CMAKE_MATCH_1}")
if(ORVA_PROTOCOL_VERSION STREQUAL "")
  message(FATAL_ERROR "the protocol version was not found in src/protocol/host_message.h")
endif()

set(ORVA_FEED_LINE "")
if(NOT ORVA_UPDATE_FEED_URL STREQUAL "")
  set(ORVA_FEED_LINE ",\n \"ORVAUpdateFeedURL\": \"${ORVA_UPDATE_FEED_URL}\"")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.json.in" "${CMAKE_BINARY_DIR}/bundle/Info.json"
               @ONLY)

# Files 0644, folders and the executable 0755, whatever the umask: a signed copy holds no others.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS orva-host RUNTIME DESTINATION .)
install(DIRECTORY "${ORVA_RESOURCES_DIR}/" DESTINATION resources
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES "${CMAKE_BINARY_DIR}/bundle/Info.json" DESTINATION .
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Last, over what was installed: the manifest lists the bundle as it now lies.
install(CODE "
  execute_process(COMMAND \"$<TARGET_FILE:orva-sign>\" manifest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
                  RESULT_VARIABLE orva_manifest_result)
  if(NOT orva_manifest_result EQUAL 0)
    message(FATAL_ERROR \"the bundle's manifest could not be written\")
  endif()")
