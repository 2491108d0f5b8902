# The pages of apps/pet as a step of the build: run again only when their sources, tests, lock file, configuration/
# or settings changed, and then skipped by tools/build-pages.mjs when the built folder already holds those inputs.
# Sets CRITTERPAL_PAGES_STAMP (the step's output, holding the inputs' digest; target critterpal_pages) for what
# embeds the pages.
option(CRITTERPAL_BUILD_PAGES "build the pages of apps/pet as part of the build (OFF: CRITTERPAL_PAGES_DIST is a page build made elsewhere)" ON)
set(CRITTERPAL_PAGES_API_BASE "$ENV{VITE_API_BASE}" CACHE STRING "service address built into the pages (empty: the pages' release default)")
set(CRITTERPAL_PAGES_SIGN_IN_SITE "$ENV{VITE_SIGN_IN_SITE}" CACHE STRING "sign-in site built into the pages (empty: the pages' release default)")
set(CRITTERPAL_PAGES_WEB_ADDRESS "$ENV{VITE_PRODUCT_WEB_ADDRESS}" CACHE STRING "product web address shown by the pages (empty: their default)")

set(CRITTERPAL_PAGES_STAMP "")
if(CRITTERPAL_BUILD_PAGES)
  find_program(CRITTERPAL_NODE node REQUIRED)
  set(pages_root ${CMAKE_SOURCE_DIR}/apps/pet)
  # The same inputs tools/build-pages.mjs digests; a new or removed file configures again.
  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS ${pages_root}/src/* ${pages_root}/tests/* ${CMAKE_SOURCE_DIR}/resources/public/*
       ${CMAKE_SOURCE_DIR}/configuration/*)
  list(FILTER page_inputs EXCLUDE REGEX "^${pages_root}/src/generated/")
  list(APPEND page_inputs ${pages_root}/index.html ${pages_root}/package.json ${pages_root}/package-lock.json
       ${pages_root}/tsconfig.json ${pages_root}/vite.config.ts ${CMAKE_SOURCE_DIR}/tools/shared-gen.mjs
       ${CMAKE_SOURCE_DIR}/tools/build-pages.mjs)
  # The installed packages: scripts/install-deps rewrites this after each npm ci.
  if(EXISTS ${pages_root}/node_modules/.lock-stamp)
    list(APPEND page_inputs ${pages_root}/node_modules/.lock-stamp)
  endif()
  set(CRITTERPAL_PAGES_STAMP ${CMAKE_BINARY_DIR}/pages/built.digest)
  add_custom_command(
    OUTPUT ${CRITTERPAL_PAGES_STAMP}
    COMMAND ${CRITTERPAL_NODE} ${CMAKE_SOURCE_DIR}/tools/build-pages.mjs --out ${CRITTERPAL_PAGES_DIST} --stamp ${CRITTERPAL_PAGES_STAMP}
            --api-base "${CRITTERPAL_PAGES_API_BASE}" --sign-in-site "${CRITTERPAL_PAGES_SIGN_IN_SITE}"
            --web-address "${CRITTERPAL_PAGES_WEB_ADDRESS}"
    DEPENDS ${page_inputs}
    BYPRODUCTS ${CRITTERPAL_PAGES_DIST}/index.html
    WORKING_DIRECTORY ${pages_root}
    COMMENT "Building the pages into ${CRITTERPAL_PAGES_DIST}"
    VERBATIM)
  add_custom_target(critterpal_pages DEPENDS ${CRITTERPAL_PAGES_STAMP})
endif()
