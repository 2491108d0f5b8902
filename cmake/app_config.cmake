# Writes the built-in configuration of one build from configuration/app-config.json.in. Only
# development and test builds (those given the development service's certificate) let the pages
# reach the development service; a release build's policy does not name it.
function(critterpal_write_app_config template output dev_cert_file)
  if(dev_cert_file)
    set(CRITTERPAL_DEV_SERVICE_SOURCES " http://localhost:3300 http://127.0.0.1:3300")
  else()
    set(CRITTERPAL_DEV_SERVICE_SOURCES "")
  endif()
  configure_file(${template} ${output} @ONLY)
endfunction()
