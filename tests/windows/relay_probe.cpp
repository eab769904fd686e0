// Stands in for the browser host relay: runs argv[1] with the remaining
// arguments on its own standard streams as the relay does, passing on only
// the relay's variables, then writes "relay exit <code>" to its own standard
// output and ends with that code.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  duvovu::platform::LaunchSpec spec;
  spec.program = argv[1];
  for (int i = 2; i < argc; ++i) spec.arguments.emplace_back(argv[i]);
  spec.environment = duvovu::platform::copy_environment({"HOME", "APPDATA", "USERPROFILE", "SYSTEMROOT", "WINDIR"});
  spec.input = duvovu::platform::Stdio::inherited;
  spec.output = duvovu::platform::Stdio::inherited;
  const int code = duvovu::platform::run_and_wait(spec).value_or(1);
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf("relay exit %d\n", code);
  std::fflush(stdout);
  return code;
}
