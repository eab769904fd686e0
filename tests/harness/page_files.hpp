#pragma once
// GET: the nine embedded page files, decompressed from the bytes compiled into
// the program, under the window's content security policy; 404 for anything
// else (no fallback to the index page).
#include <string_view>

#include "http_server.hpp"

namespace duvovu::harness {

// The policy the desktop shell sends with every page file.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' asset: http://asset.localhost; "
    "font-src 'self'; connect-src ipc: http://ipc.localhost; base-uri 'none'; form-action 'none'; frame-src 'none'";

HttpResponse page_file(std::string_view target);

}  // namespace duvovu::harness
