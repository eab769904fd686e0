# How browsers on Linux find the browser host relay (included by install.cmake):
# - the manifest `<host name>.json` beside the program, with its installed path;
# - for a system prefix (/usr, /usr/local or below /opt), the same manifest in
#   the system folders of Google Chrome, Chromium and Microsoft Edge under
#   /etc (DUVOVU_SYSTEM_BROWSER_MANIFESTS: AUTO, ON or OFF);
# - `browser-host-registration` beside the program, which registers that
#   manifest for the current user (or removes it): a prefix in the home
#   folder cannot reach /etc.
# The prefix is the one installed to, which `cmake --install --prefix` may
# change after configuring; DESTDIR applies to /etc as well.
set(DUVOVU_SYSTEM_BROWSER_MANIFESTS AUTO CACHE STRING
    "Install the browser host manifest into the browsers' folders under /etc: AUTO (for a system prefix), ON or OFF")
set_property(CACHE DUVOVU_SYSTEM_BROWSER_MANIFESTS PROPERTY STRINGS AUTO ON OFF)
if(NOT DUVOVU_SYSTEM_BROWSER_MANIFESTS MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "DUVOVU_SYSTEM_BROWSER_MANIFESTS must be AUTO, ON or OFF")
endif()

set(duvovu_host_manifest_name ${DUVOVU_NATIVE_MESSAGING_HOST}.json)
set(DUVOVU_HOST_MANIFEST_NAME ${duvovu_host_manifest_name})
configure_file(${CMAKE_CURRENT_LIST_DIR}/browser-host-registration.in
               ${CMAKE_CURRENT_BINARY_DIR}/browser-host-registration @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/browser-host-registration DESTINATION ${duvovu_app_dir})

get_filename_component(duvovu_native_messaging_module ${CMAKE_CURRENT_LIST_DIR}/../../cmake/NativeMessaging.cmake
                       ABSOLUTE)
install(CODE "
  include(\"${duvovu_native_messaging_module}\")
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(program \"\${prefix}/${duvovu_app_dir}/corvanta-duvovu\")
  set(manifests \"\$ENV{DESTDIR}\${prefix}/${duvovu_app_dir}/${duvovu_host_manifest_name}\")
  set(system \"${DUVOVU_SYSTEM_BROWSER_MANIFESTS}\")
  if(system STREQUAL \"AUTO\")
    if(prefix MATCHES \"^/usr/?$|^/usr/local/?$|^/opt/\")
      set(system ON)
    else()
      set(system OFF)
    endif()
  endif()
  if(system)
    foreach(folder /etc/opt/chrome/native-messaging-hosts /etc/chromium/native-messaging-hosts
                   /etc/opt/edge/native-messaging-hosts)
      list(APPEND manifests \"\$ENV{DESTDIR}\${folder}/${duvovu_host_manifest_name}\")
    endforeach()
  endif()
  foreach(manifest IN LISTS manifests)
    message(STATUS \"Installing: \${manifest}\")
    duvovu_write_native_messaging_manifest(\"\${manifest}\" NAME \"${DUVOVU_NATIVE_MESSAGING_HOST}\"
      PROGRAM \"\${program}\" ORIGINS ${DUVOVU_EXTENSION_ORIGINS})
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${manifest}\")
  endforeach()
")
