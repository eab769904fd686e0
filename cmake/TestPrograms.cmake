# Test and benchmark programs. They land in test-bin/ and bench-bin/, never in
# bin/, which is laid out exactly as an installation.
get_filename_component(DUVOVU_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/support ABSOLUTE)
get_filename_component(DUVOVU_TEST_SESSION ${CMAKE_CURRENT_LIST_DIR}/../scripts/test-session ABSOLUTE)

macro(duvovu_reject_unknown_arguments)
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${CMAKE_CURRENT_FUNCTION}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
endmacro()

# What test, benchmark and fuzz programs share; `folder` is test-bin, bench-bin or fuzz-bin.
# The helpers in tests/support are on their include path.
function(duvovu_add_program_in folder name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBS;DEFINITIONS;DEPENDS")
  duvovu_reject_unknown_arguments()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_include_directories(${name} PRIVATE ${DUVOVU_TEST_SUPPORT_DIR})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  duvovu_strict(${name})
endfunction()

# A program the suites start (a stand-in agent, a probe, the page harness):
#   duvovu_add_test_program(<name> SOURCES <files> [LIBS ...] [DEFINITIONS ...] [DEPENDS <targets>])
function(duvovu_add_test_program name)
  duvovu_add_program_in(test-bin ${name} ${ARGN})
endfunction()

# A Google Benchmark program, run by hand; same arguments as a test program.
function(duvovu_add_benchmark name)
  duvovu_add_program_in(bench-bin ${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
endfunction()

# A GoogleTest suite, registered with CTest as <name> (the program is <name>_tests):
#   duvovu_add_gtest(<name>_tests SOURCES <files> [LIBS ...] [DEFINITIONS ...] [DEPENDS <targets>]
#                    [LABELS <labels>] [TIMEOUT <seconds>] [IN_SESSION])
# IN_SESSION runs it inside scripts/test-session (private keyring and display).
function(duvovu_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "IN_SESSION" "TIMEOUT" "SOURCES;LIBS;LABELS;DEFINITIONS;DEPENDS")
  duvovu_reject_unknown_arguments()
  if(NOT name MATCHES "^(.+)_tests$")
    message(FATAL_ERROR "duvovu_add_gtest: a suite's program is named <name>_tests, not ${name}")
  endif()
  set(test ${CMAKE_MATCH_1})
  if(NOT TARGET GTest::gtest_main)
    find_package(GTest REQUIRED)
  endif()
  duvovu_add_program_in(test-bin ${name} SOURCES ${arg_SOURCES} LIBS ${arg_LIBS} GTest::gtest_main
                        DEFINITIONS ${arg_DEFINITIONS} DEPENDS ${arg_DEPENDS})
  if(arg_IN_SESSION)
    add_test(NAME ${test} COMMAND ${DUVOVU_TEST_SESSION} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${test} COMMAND ${name})
  endif()
  set_tests_properties(${test} PROPERTIES LABELS "${arg_LABELS}")
  if(arg_TIMEOUT)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
endfunction()
