# The native-messaging host manifest: the JSON file through which Chrome,
# Chromium and Edge find the browser host relay and learn which extensions may
# start it. The build writes one beside the program; installations write one
# with the installed program's path (packaging/linux, packaging/windows).
#
# Install scripts include this file as well, so it only defines functions.

# Fails the configuration when `name` is not a host name browsers accept:
# Chrome's rule is lower-case letters, digits and "_" in parts joined by
# single dots.
function(duvovu_check_native_messaging_host name)
  if(NOT name MATCHES "^[a-z0-9_]+(\\.[a-z0-9_]+)*$")
    message(FATAL_ERROR "DUVOVU_NATIVE_MESSAGING_HOST must be lower-case letters, digits and _ in parts joined "
                        "by single dots, not \"${name}\"")
  endif()
endfunction()

#   duvovu_write_native_messaging_manifest(<file> NAME <host name> PROGRAM <path> ORIGINS <origin>...)
# Writes the manifest (only when its text changes). PROGRAM is the program a
# browser starts; Linux needs an absolute path.
function(duvovu_write_native_messaging_manifest file)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;PROGRAM" "ORIGINS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_PROGRAM OR NOT arg_ORIGINS)
    message(FATAL_ERROR "duvovu_write_native_messaging_manifest: NAME, PROGRAM and ORIGINS are required")
  endif()
  # JSON escapes backslashes and quotes; a path with control characters in
  # it is refused rather than escaped.
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 controls)
  if(arg_PROGRAM MATCHES "[${controls}]")
    message(FATAL_ERROR "The program path \"${arg_PROGRAM}\" cannot be written into a manifest")
  endif()
  string(REPLACE "\\" "\\\\" program "${arg_PROGRAM}")
  string(REPLACE "\"" "\\\"" program "${program}")
  list(TRANSFORM arg_ORIGINS PREPEND "    \"")
  list(TRANSFORM arg_ORIGINS APPEND "\"")
  list(JOIN arg_ORIGINS ",\n" origins)
  set(text "{
  \"name\": \"${arg_NAME}\",
  \"description\": \"Corvanta Duvovu browser host\",
  \"path\": \"${program}\",
  \"type\": \"stdio\",
  \"allowed_origins\": [
${origins}
  ]
}
")
  set(current "")
  if(EXISTS "${file}")
    file(READ "${file}" current)
  endif()
  if(NOT current STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
