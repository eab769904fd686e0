#pragma once
// GET: the nine embedded page files through the desktop shell's own page
// serving, with the headers the window sends; 404 for anything else (no
// fallback to the index page).
#include <string_view>

#include "http_server.hpp"

namespace duvovu::harness {

HttpResponse page_file(std::string_view target);

}  // namespace duvovu::harness
