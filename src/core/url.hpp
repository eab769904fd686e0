#pragma once
// A URL taken apart by libcurl's URL parser, which judges hosts, user
// information and percent-encoding the way browsers do and resolves relative
// references as RFC 3986 says. Both the caller check and the update chain
// read URLs through it. Library duvovu_url (it links libcurl; core does not).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace duvovu {

class Url {
 public:
  // `known`: only schemes libcurl itself speaks (https, file, ...);
  // `any`: also our own ("duvovu:").
  enum class Schemes { known, any };
  enum class Part {
    whole,         // the URL as libcurl normalises it
    scheme,        // in lower case
    host,
    path,          // as written, percent-encoding included
    decoded_path,  // percent-decoded
    port,          // the scheme's default when none is written
  };

  // Nothing when the text is not an absolute URL of the form "scheme://...",
  // or holds a NUL byte.
  static std::optional<Url> parse(std::string_view text, Schemes schemes = Schemes::known);

  // `reference` resolved against this URL, as a browser would.
  std::optional<Url> resolve(std::string_view reference) const;

  // Nothing when the URL has no such part (a file URL has no host) or it
  // cannot be decoded (a path holding "%00").
  std::optional<std::string> get(Part part) const;

 private:
  struct Handle;
  struct Release {
    void operator()(Handle* handle) const;
  };
  Url(std::unique_ptr<Handle, Release> handle, unsigned int flags) : handle_(std::move(handle)), flags_(flags) {}
  std::unique_ptr<Handle, Release> handle_;
  unsigned int flags_ = 0;
};

}  // namespace duvovu
