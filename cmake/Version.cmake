# The product's version is written once, in the top-level project() call.
# The Windows cross build is a project of its own (tests/windows/cross); it
# includes this file before its project() call and takes the version from
# there, as DUVOVU_VERSION.
get_filename_component(duvovu_top_list ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt ABSOLUTE)
file(STRINGS ${duvovu_top_list} duvovu_project_line
     REGEX "^project\\(corvanta_duvovu VERSION [0-9]+\\.[0-9]+\\.[0-9]+ ")
if(NOT duvovu_project_line MATCHES "VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
  message(FATAL_ERROR "No version in the top-level project() call")
endif()
set(DUVOVU_VERSION ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${duvovu_top_list})
