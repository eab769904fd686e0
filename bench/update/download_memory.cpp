// Memory held while the installer downloads: one HTTPS transfer of the file
// given, through the update chain's own fetch, from the local release server.
// Prints the resident set before, its peak during the transfer, and the
// size received, in MiB.
//   update_download_memory <url> <ca-bundle.pem>
#include <cstdio>
#include <fstream>
#include <string>

#include "update/transfer/https_fetch.hpp"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!duvovu::https_available()) return 3;
  const long before = status_kib("VmRSS");
  auto body = duvovu::fetch({.url = argv[1],
                             .accept = "application/octet-stream",
                             .max_bytes = 512ull << 20,
                             .connect_timeout = std::chrono::seconds(30),
                             .timeout = std::chrono::minutes(30),
                             .stall_limit = std::chrono::seconds(30),
                             .ca_bundle = argv[2],
                             .redirect_allowed = {},
                             .proxy_route = {}});
  if (!body) {
    std::fprintf(stderr, "download failed: %s\n", body.error().c_str());
    return 1;
  }
  const long peak = status_kib("VmHWM");
  std::printf("received %.1f MiB; resident before %.1f MiB, peak %.1f MiB (%.1f MiB above the start)\n",
              body->size() / 1048576.0, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0);
  return 0;
}
