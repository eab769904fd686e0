#pragma once
// A URL taken apart by libcurl's URL parser, which judges hosts, user
// information and percent-encoding the way browsers do.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace duvovu::gateway {

class ParsedUrl {
 public:
  enum class Part { scheme, host, decoded_path };

  // Nothing when the text is not an absolute URL of the form "scheme://...",
  // or holds a NUL byte.
  static std::optional<ParsedUrl> parse(std::string_view url);

  // Nothing when the URL has no such part (a file URL has no host) or it
  // cannot be decoded (a path holding "%00"). The scheme comes in lower case.
  std::optional<std::string> get(Part part) const;

 private:
  struct Handle;
  explicit ParsedUrl(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<Handle> handle_;
};

}  // namespace duvovu::gateway
