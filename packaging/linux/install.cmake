# Linux installation: the host, its web view module, the publisher check's tool, bridge-node and sidecar/
# together in <prefix>/lib/corvanta-duvovu (the host finds them beside itself), a launcher
# link in <prefix>/bin, the desktop entry and the icons.
#   cmake --install <build> [--prefix <dir>]
include(GNUInstallDirs)
set(duvovu_app_dir ${CMAKE_INSTALL_LIBDIR}/corvanta-duvovu)

install(TARGETS corvanta-duvovu RUNTIME DESTINATION ${duvovu_app_dir})
install(TARGETS duvovu_page_view LIBRARY DESTINATION ${duvovu_app_dir})
# The publisher check's tool: the host starts it on every update it downloads.
install(TARGETS duvovu-publisher-check RUNTIME DESTINATION ${duvovu_app_dir})
install(PROGRAMS ${DUVOVU_BIN_DIR}/bridge-node DESTINATION ${duvovu_app_dir})
install(DIRECTORY ${DUVOVU_BIN_DIR}/sidecar DESTINATION ${duvovu_app_dir})
install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME com.quenrich.corvanta.bridge.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME com.quenrich.corvanta.bridge.png)

# The launcher link and the desktop entry name the prefix actually installed
# to, which `cmake --install --prefix` may change after configuring.
set(duvovu_entry_template ${CMAKE_CURRENT_LIST_DIR}/com.quenrich.corvanta.bridge.desktop.in)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(root \"\$ENV{DESTDIR}\${prefix}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${duvovu_app_dir}/corvanta-duvovu\" \"\${root}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu\" SYMBOLIC)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu (link)\")
  set(DUVOVU_LAUNCHER \"\${prefix}/${CMAKE_INSTALL_BINDIR}/corvanta-duvovu\")
  configure_file(\"${duvovu_entry_template}\"
                 \"\${root}/${CMAKE_INSTALL_DATADIR}/applications/com.quenrich.corvanta.bridge.desktop\" @ONLY)
  message(STATUS \"Installing: \${root}/${CMAKE_INSTALL_DATADIR}/applications/com.quenrich.corvanta.bridge.desktop\")
")

# The browser host manifests and the per-user registration script.
include(${CMAKE_CURRENT_LIST_DIR}/native_messaging.cmake)
