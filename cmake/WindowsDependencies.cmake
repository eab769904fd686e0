# libsodium, Brotli and libcurl for the mingw-w64 cross build, cross-built
# from Debian's source packages by scripts/windows-deps into one prefix and
# linked statically. They get the same target names as the Linux build's
# pkg-config targets, so the modules link them without an OS branch.
set(DUVOVU_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix CACHE PATH
  "Prefix of the cross-built Windows libraries (scripts/windows-deps <build>/deps)")

foreach(library sodium brotlicommon brotlidec brotlienc curl)
  if(NOT EXISTS ${DUVOVU_WINDOWS_DEPS}/lib/lib${library}.a)
    message(FATAL_ERROR "${DUVOVU_WINDOWS_DEPS}/lib/lib${library}.a is missing: "
                        "run scripts/windows-deps ${CMAKE_BINARY_DIR}/deps (scripts/windows-test does)")
  endif()
endforeach()

function(duvovu_windows_library name)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${DUVOVU_WINDOWS_DEPS}/lib/lib${ARGV1}.a
    INTERFACE_INCLUDE_DIRECTORIES ${DUVOVU_WINDOWS_DEPS}/include)
endfunction()

# libsodium's headers declare DLL imports unless told the library is static.
duvovu_windows_library(duvovu_windows_sodium sodium)
set_property(TARGET duvovu_windows_sodium PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::SODIUM INTERFACE duvovu_windows_sodium)

# Decoder and encoder both rest on the common part, which links last.
duvovu_windows_library(duvovu_windows_brotlicommon brotlicommon)
duvovu_windows_library(duvovu_windows_brotlidec brotlidec)
duvovu_windows_library(duvovu_windows_brotlienc brotlienc)
set_property(TARGET duvovu_windows_brotlidec duvovu_windows_brotlienc
  PROPERTY INTERFACE_LINK_LIBRARIES duvovu_windows_brotlicommon)
add_library(PkgConfig::BROTLI INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::BROTLI INTERFACE duvovu_windows_brotlidec duvovu_windows_brotlienc)

# curl's own exported target carries CURL_STATICLIB and the Windows system
# libraries its static build needs.
find_package(CURL CONFIG REQUIRED PATHS ${DUVOVU_WINDOWS_DEPS}/lib/cmake/CURL NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
add_library(PkgConfig::CURL INTERFACE IMPORTED GLOBAL)
target_link_libraries(PkgConfig::CURL INTERFACE CURL::libcurl)
