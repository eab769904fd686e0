# Linux installation: the host, its web view module, the contained start, the publisher check's
# tool, bridge-node and sidecar/ together in <prefix>/lib/corvanta-duvovu (the host finds them
# beside itself), a launcher link in <prefix>/bin, the desktop entry, the AppStream metainfo and the icons.
#   cmake --install <build> [--prefix <dir>]
include(GNUInstallDirs)
set(duvovu_app_dir ${CMAKE_INSTALL_LIBDIR}/corvanta-duvovu)
set(duvovu_id com.quenrich.corvanta.bridge)

# Our programs are installed stripped, as `cmake --install --strip` would;
# a packager that splits off the debug symbols itself turns this off.
option(DUVOVU_INSTALL_STRIPPED "Strip the programs cmake --install installs" ON)
if(DUVOVU_INSTALL_STRIPPED)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()

install(TARGETS corvanta-duvovu RUNTIME DESTINATION ${duvovu_app_dir})
install(TARGETS duvovu_page_view LIBRARY DESTINATION ${duvovu_app_dir})
# The publisher check's tool: the host starts it on every update it downloads.
install(TARGETS duvovu-publisher-check RUNTIME DESTINATION ${duvovu_app_dir})
# Every agent start goes through it.
install(TARGETS duvovu-contained-start RUNTIME DESTINATION ${duvovu_app_dir})
install(PROGRAMS ${DUVOVU_BIN_DIR}/bridge-node DESTINATION ${duvovu_app_dir})
# The runtime comes with its symbols (about 17 MB of it); stripped like ours.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${duvovu_app_dir}/bridge-node\"
                    RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"Cannot strip bridge-node\")
    endif()
  endif()
")
install(DIRECTORY ${DUVOVU_BIN_DIR}/sidecar DESTINATION ${duvovu_app_dir})
# The licences of the third-party code the programs link and ship.
install(FILES ${DUVOVU_BIN_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/corvanta-duvovu)
# The hicolor sizes desktops ask for (icons/make-icons.py draws them).
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${duvovu_id}.png)
endforeach()
# What software centres list.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${duvovu_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The launcher link and the desktop entry name the prefix actually installed
# to, which `cmake --install --prefix` may change after configuring.
set(duvovu_entry_template ${CMAKE_CURRENT_LIST_DIR}/${duvovu_id}.desktop.in)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\$ENV{DESTDIR}\${prefix}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${duvovu_app_dir}/corvanta-duvovu\" \"\${root}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu\" SYMBOLIC)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu (link)\")
  set(DUVOVU_LAUNCHER \"\${prefix}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu\")
  configure_file(\"${duvovu_entry_template}\"
                 \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/${duvovu_id}.desktop\" @ONLY)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_DATADIR}/applications/${duvovu_id}.desktop\")
")

# The browser host manifests and the per-user registration script.
include(${CMAKE_CURRENT_LIST_DIR}/native_messaging.cmake)
