# Builds whose bytes depend only on the sources and the pinned inputs, not on
# where, when or by whom they were made (the release builds with this on):
# - the paths of the source and build folders do not reach __FILE__ or the
#   debug information; they become /duvovu/source and /duvovu/build (the
#   last matching map wins, so the build folder's, which may sit inside the
#   source folder, comes second);
# - the Windows linker writes no time stamp into the PE header (0), which
#   also keeps its checksum a function of the contents.
option(DUVOVU_REPRODUCIBLE "Reproducible output: no build paths or link times in the programs" OFF)

if(DUVOVU_REPRODUCIBLE)
  get_filename_component(duvovu_reproducible_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${duvovu_reproducible_source}=/duvovu/source>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/duvovu/build>")
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
