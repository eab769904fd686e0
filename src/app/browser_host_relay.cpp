#include "app/browser_host_relay.hpp"

#include <cstdio>

#include "core/path_text.hpp"
#include "platform/process.hpp"

#ifndef DUVOVU_EXTENSION_ORIGIN_1
#error "The allowed extension origins are build settings (DUVOVU_EXTENSION_ORIGIN_1..3)"
#endif

namespace duvovu {
namespace {

constexpr std::size_t kOriginLength = 52;
constexpr std::array<std::string_view, 3> kAllowedOrigins{DUVOVU_EXTENSION_ORIGIN_1, DUVOVU_EXTENSION_ORIGIN_2,
                                                          DUVOVU_EXTENSION_ORIGIN_3};
static_assert(kAllowedOrigins[0].size() == kOriginLength && kAllowedOrigins[1].size() == kOriginLength &&
                  kAllowedOrigins[2].size() == kOriginLength,
              "an allowed extension origin is not 52 bytes");

int fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 1;
}

}  // namespace

bool selects_browser_host(std::string_view first_argument) { return first_argument.starts_with(kExtensionPrefix); }

bool is_allowed_origin(std::string_view origin) {
  if (origin.size() != kOriginLength) return false;
  for (auto allowed : kAllowedOrigins) {
    if (origin == allowed) return true;
  }
  return false;
}

int run_browser_host_relay(std::string_view origin) {
  auto executable = platform::own_executable();
  if (!executable) return fatal("Cannot locate Duvovu");
  if (!executable->has_parent_path()) return fatal("Cannot locate Duvovu directory");
  const auto directory = executable->parent_path();

  if (!is_allowed_origin(origin)) return 1;

  platform::LaunchSpec spec{directory / platform::runtime_file_name(),
                            {utf8_path(directory / "sidecar" / "browser-host.cjs"), std::string(origin)},
                            platform::copy_environment({"HOME", "APPDATA", "USERPROFILE", "SYSTEMROOT", "WINDIR"})};
  // The browser talks to the script over our own standard streams; its
  // errors are discarded. A script that cannot start, or that does not exit
  // normally, gives 1.
  spec.input = platform::Stdio::inherited;
  spec.output = platform::Stdio::inherited;
  return platform::run_and_wait(spec).value_or(1);
}

}  // namespace duvovu
