# Warnings are errors in our own code; apply with duvovu_strict(<target>).
function(duvovu_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(DUVOVU_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

if(DUVOVU_SANITIZE)
  # Third-party code linked into sanitized targets must be sanitized-link-compatible too.
  add_link_options(-fsanitize=address,undefined)
endif()
