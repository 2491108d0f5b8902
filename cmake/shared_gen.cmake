# What host and pages share (settings defaults, command table, error codes) is generated from configuration/ by
# one script, which also checks the command table against the allowed list; the page build runs the same script.
include_guard(GLOBAL)
find_program(CRITTERPAL_NODE node REQUIRED)
set(CRITTERPAL_SHARED_GENERATED ${CMAKE_BINARY_DIR}/generated/shared)
set(CRITTERPAL_SHARED_INPUTS ${CMAKE_SOURCE_DIR}/tools/shared-gen.mjs ${CMAKE_SOURCE_DIR}/configuration/settings-defaults.json
    ${CMAKE_SOURCE_DIR}/configuration/commands.json ${CMAKE_SOURCE_DIR}/configuration/allowed-commands.json
    ${CMAKE_SOURCE_DIR}/configuration/error-codes.json)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CRITTERPAL_SHARED_INPUTS})
execute_process(COMMAND ${CRITTERPAL_NODE} ${CMAKE_SOURCE_DIR}/tools/shared-gen.mjs --host ${CRITTERPAL_SHARED_GENERATED}
                RESULT_VARIABLE CRITTERPAL_SHARED_STATUS ERROR_VARIABLE CRITTERPAL_SHARED_ERROR)
if(NOT CRITTERPAL_SHARED_STATUS EQUAL 0)
  message(FATAL_ERROR "configuration/ does not generate: ${CRITTERPAL_SHARED_ERROR}")
endif()
