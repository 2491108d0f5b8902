# The update-source rule: release builds need both settings; other builds, or a release given both, go on.
# Run: cmake -DSOURCE_DIR=<repository> -P update_source_check.cmake
include(${SOURCE_DIR}/cmake/update_source.cmake)
critterpal_require_update_source(Release "https://updates.example/latest.json" "a2V5")
critterpal_require_update_source(RelWithDebInfo "" "")
critterpal_require_update_source(Debug "" "")
message(STATUS "builds that name their update source, and builds that need none, configure")
