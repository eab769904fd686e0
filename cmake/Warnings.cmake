# Warnings are errors in our own code; apply with duvovu_strict(<target>).
function(duvovu_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 mistakes the coroutine frame's own operator new/delete pair in Asio's
  # awaitable for a mismatch (a known false positive); keep the rest of the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
  endif()
  if(DUVOVU_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

if(DUVOVU_SANITIZE)
  # Third-party code linked into sanitized targets must be sanitized-link-compatible too.
  add_link_options(-fsanitize=address,undefined)
endif()
