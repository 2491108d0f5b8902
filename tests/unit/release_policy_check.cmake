# The pages' security policy as a release build writes it names no development service, and as a
# development or test build writes it names exactly the local one.
# Run: cmake -DSOURCE_DIR=<repository> -DOUT_DIR=<scratch folder> -P release_policy_check.cmake
include(${SOURCE_DIR}/cmake/app_config.cmake)
set(template ${SOURCE_DIR}/configuration/app-config.json.in)

function(policy_of out dev_cert_file name)
  critterpal_write_app_config(${template} ${OUT_DIR}/${name}-app-config.json "${dev_cert_file}")
  file(READ ${OUT_DIR}/${name}-app-config.json text)
  string(JSON policy ERROR_VARIABLE error GET "${text}" app security policy)
  if(error)
    message(FATAL_ERROR "the ${name} configuration has no readable app.security.policy: ${error}")
  endif()
  set(${out} "${policy}" PARENT_SCOPE)
endfunction()

policy_of(release "" release)
if(release MATCHES "3300|localhost:|127\\.0\\.0\\.1")
  message(FATAL_ERROR "a release build's policy names the development service: ${release}")
endif()
if(NOT release MATCHES "connect-src 'self' cpipc: http://cpipc.localhost https: cpfile:;")
  message(FATAL_ERROR "a release build's connect-src changed beyond the development service: ${release}")
endif()

policy_of(development "/some/dev-cert.pem" development)
if(NOT development MATCHES "connect-src 'self' cpipc: http://cpipc.localhost http://localhost:3300 http://127.0.0.1:3300 https: cpfile:;")
  message(FATAL_ERROR "a development build's policy lacks the development service: ${development}")
endif()
