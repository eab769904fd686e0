# THIRD-PARTY-NOTICES.txt in bin/: the licences of what the build links and
# ships, made by packaging/third-party-notices from where each part came from.
# Included once every target exists (last in the project). Its inputs:
# - Linux: the programs themselves (the libraries they link, as the loader
#   finds them) and bridge-node's LICENSE from its npm package;
# - Windows: the cross-built libraries' licence files (scripts/windows-deps
#   collects them from their Debian source packages), the toolchain's static
#   runtime, and Node's LICENSE beside bridge-node.exe;
# - both: the header-only libraries (DUVOVU_HEADER_ONLY_FILES, set where they
#   are found) and the licence texts of shipped files (the page's fonts), which
#   folders add to the global property DUVOVU_NOTICE_TEXTS as title;file pairs.
set(DUVOVU_THIRD_PARTY_NOTICES ${DUVOVU_BIN_DIR}/THIRD-PARTY-NOTICES.txt)
get_filename_component(duvovu_notices_tool ${CMAKE_CURRENT_LIST_DIR}/../packaging/third-party-notices ABSOLUTE)

set(duvovu_notice_items)
set(duvovu_notice_depends ${duvovu_notices_tool})
foreach(file IN LISTS DUVOVU_HEADER_ONLY_FILES)
  list(APPEND duvovu_notice_items --file ${file})
endforeach()
get_property(duvovu_notice_texts GLOBAL PROPERTY DUVOVU_NOTICE_TEXTS)
list(LENGTH duvovu_notice_texts duvovu_notice_text_count)
if(duvovu_notice_text_count GREATER 0)
  math(EXPR duvovu_notice_last "${duvovu_notice_text_count} - 1")
  foreach(at RANGE 0 ${duvovu_notice_last} 2)
    math(EXPR next "${at} + 1")
    list(GET duvovu_notice_texts ${at} title)
    list(GET duvovu_notice_texts ${next} file)
    list(APPEND duvovu_notice_items --text ${title} ${file})
    list(APPEND duvovu_notice_depends ${file})
  endforeach()
endif()

if(WIN32)
  file(GLOB duvovu_source_licences LIST_DIRECTORIES true ${DUVOVU_WINDOWS_DEPS}/licenses/*)
  if(NOT duvovu_source_licences)
    message(FATAL_ERROR "${DUVOVU_WINDOWS_DEPS}/licenses is missing: run scripts/windows-deps again")
  endif()
  foreach(folder IN LISTS duvovu_source_licences)
    list(APPEND duvovu_notice_items --source-package ${folder})
  endforeach()
  # -static links the compiler's runtime and the mingw-w64 C runtime in.
  foreach(library libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a libmingw32.a libmingwex.a libmsvcrt.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} has no ${library}")
    endif()
    list(APPEND duvovu_notice_items --file ${path})
  endforeach()
  set(duvovu_programs corvanta-duvovu duvovu-publisher-check)
else()
  foreach(program corvanta-duvovu duvovu_page_view duvovu-publisher-check)
    if(TARGET ${program})
      list(APPEND duvovu_notice_items --program $<TARGET_FILE:${program}>)
      list(APPEND duvovu_programs ${program})
    endif()
  endforeach()
endif()

if(DEFINED DUVOVU_BRIDGE_NODE)
  # Node's LICENSE lists what Node bundles; it comes with the runtime's package.
  get_filename_component(node_package ${DUVOVU_NODE_SOURCE} DIRECTORY)
  if(NOT WIN32)
    get_filename_component(node_package ${node_package} DIRECTORY)
  endif()
  if(NOT EXISTS ${node_package}/LICENSE)
    message(FATAL_ERROR "${node_package}/LICENSE is missing (npm ci, or scripts/windows-deps for Windows)")
  endif()
  get_filename_component(node_name ${DUVOVU_BRIDGE_NODE} NAME)
  if(WIN32)
    file(STRINGS ${node_package}/version node_version LIMIT_COUNT 1)
  else()
    file(READ ${node_package}/package.json node_manifest)
    string(JSON node_version GET "${node_manifest}" version)
  endif()
  list(APPEND duvovu_notice_items --text "Node.js ${node_version} (${node_name})" ${node_package}/LICENSE)
  list(APPEND duvovu_notice_depends ${node_package}/LICENSE)
  if(NOT WIN32)
    list(APPEND duvovu_notice_items --program ${DUVOVU_BRIDGE_NODE})
  endif()
endif()

add_custom_command(OUTPUT ${DUVOVU_THIRD_PARTY_NOTICES}
  COMMAND ${duvovu_notices_tool} ${DUVOVU_THIRD_PARTY_NOTICES} ${duvovu_notice_items}
  DEPENDS ${duvovu_notice_depends} ${duvovu_programs} bridge_node
  COMMENT "Writing the third-party notices"
  VERBATIM)
add_custom_target(duvovu_third_party_notices ALL DEPENDS ${DUVOVU_THIRD_PARTY_NOTICES})
