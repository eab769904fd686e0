#include "core/startup_trace.hpp"

#ifdef DUVOVU_STARTUP_TRACE
#include <time.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace duvovu {

void trace_point(std::string_view name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  std::lock_guard lock(mutex);
  if (!seen.emplace(name).second) return;
  const long long micros = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  std::fprintf(stderr, "duvovu-trace %lld %.*s\n", micros, static_cast<int>(name.size()), name.data());
  std::fflush(stderr);
}

}  // namespace duvovu
#endif
