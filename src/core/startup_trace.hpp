#pragma once
// Start-up trace for the benchmark (bench/desktop/figures.sh). Built with
// -DDUVOVU_STARTUP_TRACE=ON, each named point prints one line to stderr the
// first time it is reached:
//   duvovu-trace <CLOCK_MONOTONIC in microseconds> <name>
// so a launcher reading the same clock can place every step of the start.
// Without the option the calls compile to nothing.
#include <string_view>

namespace duvovu {

#ifdef DUVOVU_STARTUP_TRACE
void trace_point(std::string_view name);
#else
inline void trace_point(std::string_view) {}
#endif

}  // namespace duvovu
