# The product's version is written once, in the top-level project() call.
# The Windows cross build is a project of its own (tests/windows/cross); it
# includes this file before its project() call and takes the version from
# there, as DUVOVU_VERSION, unless DUVOVU_RELEASE_VERSION names the version
# a release is made as (scripts/release --version): every program, resource
# and page of the build then says that one.
get_filename_component(duvovu_top_list ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt ABSOLUTE)
file(STRINGS ${duvovu_top_list} duvovu_project_line
     REGEX "^project\\(corvanta_duvovu VERSION [0-9]+\\.[0-9]+\\.[0-9]+ ")
if(NOT duvovu_project_line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "No version in the top-level project() call")
endif()
set(DUVOVU_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${duvovu_top_list})

set(DUVOVU_RELEASE_VERSION "" CACHE STRING "The version this build is made as (MAJOR.MINOR.PATCH); empty: the project's")
if(NOT DUVOVU_RELEASE_VERSION STREQUAL "")
  # Windows version resources hold numbers only: no pre-release or build part.
  if(NOT DUVOVU_RELEASE_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
    message(FATAL_ERROR "DUVOVU_RELEASE_VERSION must be MAJOR.MINOR.PATCH (numbers only), not \"${DUVOVU_RELEASE_VERSION}\"")
  endif()
  set(DUVOVU_VERSION ${DUVOVU_RELEASE_VERSION})
endif()
