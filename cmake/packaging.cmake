# The Linux packaging step: a Debian package with the program, its desktop entry and its icons, made by CPack
# from the packaging section ("bundle") of the built-in configuration. Make it with: scripts/package
set(CRITTERPAL_BUILT_CONFIG ${CMAKE_BINARY_DIR}/generated/app_context/app-config.json)
file(READ ${CRITTERPAL_BUILT_CONFIG} CRITTERPAL_CONFIG_TEXT)
string(JSON CRITTERPAL_BUNDLE ERROR_VARIABLE CRITTERPAL_BUNDLE_ERROR GET "${CRITTERPAL_CONFIG_TEXT}" bundle)
if(CRITTERPAL_BUNDLE_ERROR)
  message(FATAL_ERROR "configuration/app-config.json.in has no readable packaging section: ${CRITTERPAL_BUNDLE_ERROR}")
endif()
string(JSON CRITTERPAL_PRODUCT GET "${CRITTERPAL_CONFIG_TEXT}" productName)

# An unset setting is absent: the optional ones fall back to what a Debian package needs.
function(critterpal_bundle_text out fallback)
  string(JSON value ERROR_VARIABLE missing GET "${CRITTERPAL_BUNDLE}" ${ARGN})
  if(missing OR value STREQUAL "" OR value STREQUAL "null")
    set(value "${fallback}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A package synopsis starts without an article.
critterpal_bundle_text(CRITTERPAL_SHORT_DESCRIPTION "Desktop companion that walks along the bottom of your screen" shortDescription)
# Lines of at most 80 characters, as Debian's tools show them.
critterpal_bundle_text(CRITTERPAL_LONG_DESCRIPTION "An animated character lives in a transparent, always-on-top window\n\
that covers the screen; clicks pass through it everywhere except over the\n\
character. A tray icon gives quick commands, and a settings window holds the\n\
account, the sprites and the preferences." longDescription)
critterpal_bundle_text(CRITTERPAL_PUBLISHER "CritterPal" publisher)
critterpal_bundle_text(CRITTERPAL_HOMEPAGE "" homepage)
critterpal_bundle_text(CRITTERPAL_DEB_SECTION "misc" linux deb section)
critterpal_bundle_text(CRITTERPAL_DEB_PRIORITY "optional" linux deb priority)

install(TARGETS critterpal RUNTIME DESTINATION bin)
# The program finds its web process extension here, from its own place in bin.
install(TARGETS critterpal_web_extension LIBRARY DESTINATION lib/critterpal/web-extension)

# The PNG icons of the list go into the hicolor theme; a double-density icon counts twice its size.
# The macOS and Windows icon files of the list are not used here.
string(JSON CRITTERPAL_ICON_COUNT LENGTH "${CRITTERPAL_BUNDLE}" icon)
math(EXPR CRITTERPAL_ICON_LAST "${CRITTERPAL_ICON_COUNT} - 1")
foreach(i RANGE ${CRITTERPAL_ICON_LAST})
  string(JSON icon GET "${CRITTERPAL_BUNDLE}" icon ${i})
  if(icon MATCHES "^icons/([0-9]+)x([0-9]+)(@2x)?\\.png$")
    set(side ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3)
      math(EXPR side "${side} * 2")
    endif()
    set(source ${CMAKE_SOURCE_DIR}/resources/${icon})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "the icon ${icon} named by the packaging section is missing: ${source}")
    endif()
    install(FILES ${source} DESTINATION share/icons/hicolor/${side}x${side}/apps RENAME critterpal.png)
  endif()
endforeach()

set(CRITTERPAL_DESKTOP_NAME ${CRITTERPAL_PRODUCT})
set(CRITTERPAL_DESKTOP_COMMENT ${CRITTERPAL_SHORT_DESCRIPTION})
configure_file(${CMAKE_SOURCE_DIR}/resources/linux/critterpal.desktop.in ${CMAKE_BINARY_DIR}/packaging/critterpal.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/critterpal.desktop DESTINATION share/applications)

# Extra files of the Debian group: path in the package -> source path (relative to the repository).
string(JSON CRITTERPAL_DEB_FILES ERROR_VARIABLE no_files GET "${CRITTERPAL_BUNDLE}" linux deb files)
if(NOT no_files)
  string(JSON count LENGTH "${CRITTERPAL_DEB_FILES}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON target MEMBER "${CRITTERPAL_DEB_FILES}" ${i})
      string(JSON source GET "${CRITTERPAL_DEB_FILES}" "${target}")
      get_filename_component(dir "${target}" DIRECTORY)
      get_filename_component(name "${target}" NAME)
      string(REGEX REPLACE "^/+" "" dir "${dir}")
      install(FILES ${CMAKE_SOURCE_DIR}/${source} DESTINATION /${dir} RENAME ${name})
    endforeach()
  endif()
endif()

# What Debian asks of every package: a copyright file, a changelog and a manual page, the last two compressed
# as its tools do (gzip -9n: no name or time inside, so the same input gives the same bytes).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRITTERPAL_PUBLISHER} <maintainers@critterpal.example>")
configure_file(${CMAKE_SOURCE_DIR}/resources/linux/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(CRITTERPAL_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/critterpal.1.gz)
add_custom_command(OUTPUT ${CRITTERPAL_PACKAGE_DOCS}
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/resources/linux/critterpal.1 > ${CMAKE_BINARY_DIR}/packaging/critterpal.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_SOURCE_DIR}/resources/linux/critterpal.1)
add_custom_target(critterpal_package_docs ALL DEPENDS ${CRITTERPAL_PACKAGE_DOCS})
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION share/doc/critterpal)
install(FILES ${CMAKE_BINARY_DIR}/packaging/critterpal.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME critterpal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${CRITTERPAL_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${CRITTERPAL_SHORT_DESCRIPTION})
# CPack puts the synopsis first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CRITTERPAL_LONG_DESCRIPTION}")
# The package holds the program without its debugging data.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME critterpal_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION ${CRITTERPAL_DEB_SECTION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${CRITTERPAL_DEB_PRIORITY})
if(CRITTERPAL_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CRITTERPAL_HOMEPAGE})
endif()
# Dependencies from the shared libraries the program links; the opener, CJK fonts and a credential store
# are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-noto-cjk, gnome-keyring")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
