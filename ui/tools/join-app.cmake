# app.js, the page script, is the modules of ui/app/ joined one after the
# other, in the order ui/app/order.txt gives (join-app.cjs joins them the same
# way for the page tests' server).
#   include(): duvovu_app_modules(<var>) lists the modules' paths, in order.
#   cmake -DOUTPUT=<file> -P join-app.cmake: writes the joined script.

set(DUVOVU_APP_DIR ${CMAKE_CURRENT_LIST_DIR}/../app)

# One module name a line; blank lines and lines starting with # are skipped.
function(duvovu_app_modules out)
  file(STRINGS ${DUVOVU_APP_DIR}/order.txt entries)
  set(modules)
  foreach(entry IN LISTS entries)
    string(STRIP "${entry}" entry)
    if(entry STREQUAL "" OR entry MATCHES "^#")
      continue()
    endif()
    if(NOT EXISTS ${DUVOVU_APP_DIR}/${entry})
      message(FATAL_ERROR "ui/app/order.txt names ${entry}, which is not in ui/app/")
    endif()
    list(APPEND modules ${DUVOVU_APP_DIR}/${entry})
  endforeach()
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED OUTPUT)
    message(FATAL_ERROR "usage: cmake -DOUTPUT=<file> -P join-app.cmake")
  endif()
  duvovu_app_modules(modules)
  set(joined "")
  foreach(module IN LISTS modules)
    file(READ ${module} text)
    string(APPEND joined "${text}")
  endforeach()
  file(WRITE ${OUTPUT} "${joined}")
endif()
