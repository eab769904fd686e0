#include "page_files.hpp"

#include "shell/embedded_page.hpp"

namespace duvovu::harness {

HttpResponse page_file(std::string_view target) {
  auto page = shell::serve_page_file(target.substr(0, target.find_first_of("?#")));
  HttpResponse response;
  for (const auto& [name, value] : shell::page_headers(page)) {
    // The server writes the type itself.
    if (name != "Content-Type") response.headers.emplace_back(name, value);
  }
  response.status = page.status;
  response.reason = std::move(page.reason);
  response.content_type = std::move(page.mime);
  response.body = std::move(page.body);
  return response;
}

}  // namespace duvovu::harness
