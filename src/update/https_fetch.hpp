#pragma once
// One HTTPS GET with libcurl, held whole in memory: https only (redirects
// too, each one only where the request allows it), a time limit for the whole
// transfer, a 2xx status required, and a size bound enforced while the bytes
// arrive. Blocking: call it off the async
// runtime's threads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace duvovu {

struct FetchRequest {
  std::string url;
  std::string accept;  // the Accept header
  std::uint64_t max_bytes = 0;
  std::chrono::milliseconds timeout{30'000};
  // Certificates to trust instead of the system store; empty = system store.
  std::filesystem::path ca_bundle;
  // Whether a redirect to this absolute address may be followed; none is
  // followed without it. At most 10 in a row.
  std::function<bool(const std::string&)> redirect_allowed;
};

// libcurl's process-wide set-up; false when it cannot be had.
bool https_available();

// The response body, or a short description of the failure (never shown).
Result<std::vector<std::uint8_t>> fetch(const FetchRequest& request);

}  // namespace duvovu
