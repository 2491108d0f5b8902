# The allowed-command table becomes program text, so nothing is read from disk at run time.
# Included from src/shell/CMakeLists.txt after critterpal_shell_bridge is defined; also runs with
# `cmake -DAUTHORITY_SOURCE_ROOT=<repo> -DAUTHORITY_BINARY_ROOT=<build> -P authority_data.cmake`.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(AUTHORITY_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
  set(AUTHORITY_BINARY_ROOT ${CMAKE_BINARY_DIR})
endif()
set(CRITTERPAL_AUTHORITY_JSON ${AUTHORITY_SOURCE_ROOT}/configuration/allowed-commands.json)
set(CRITTERPAL_AUTHORITY_GENERATED ${AUTHORITY_BINARY_ROOT}/generated/shell_authority/allowed_commands_text.hpp)
if(NOT EXISTS ${CRITTERPAL_AUTHORITY_JSON})
  message(FATAL_ERROR "The allowed-command table ${CRITTERPAL_AUTHORITY_JSON} is missing.")
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CRITTERPAL_AUTHORITY_JSON})
endif()
include(${AUTHORITY_SOURCE_ROOT}/cmake/raw_text.cmake)
critterpal_read_raw_text(CRITTERPAL_AUTHORITY_TEXT ${CRITTERPAL_AUTHORITY_JSON} cpacl)
string(JSON CRITTERPAL_AUTHORITY_NAMES ERROR_VARIABLE CRITTERPAL_AUTHORITY_ERROR LENGTH "${CRITTERPAL_AUTHORITY_TEXT}" commands)
if(CRITTERPAL_AUTHORITY_ERROR)
  message(FATAL_ERROR "${CRITTERPAL_AUTHORITY_JSON} has no readable \"commands\" object: ${CRITTERPAL_AUTHORITY_ERROR}")
endif()
file(CONFIGURE OUTPUT ${CRITTERPAL_AUTHORITY_GENERATED} @ONLY CONTENT [=[
// Generated from configuration/allowed-commands.json by src/shell/bridge/authority_data.cmake; edit that file instead.
#pragma once

#include <string_view>

namespace critterpal::shell::generated {

inline constexpr std::string_view kAllowedCommandsJson = R"cpacl(@CRITTERPAL_AUTHORITY_TEXT@)cpacl";

}  // namespace critterpal::shell::generated
]=])
if(TARGET critterpal_shell_bridge)
  target_include_directories(critterpal_shell_bridge PRIVATE ${AUTHORITY_BINARY_ROOT}/generated)
endif()
