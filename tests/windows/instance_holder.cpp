// Holds the single-instance claim for the identifier given, writes the file
// given once it does, and ends with 0 when a quit request arrives, which it
// answers with the window state given ("shown" or "hidden", the default).
//   duvovu-instance-holder <identifier> <ready-file> [shown|hidden]
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  using duvovu::platform::WindowState;
  const WindowState state = argc == 4 && std::string(argv[3]) == "shown" ? WindowState::shown : WindowState::hidden;
  HANDLE quit = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto claim = duvovu::platform::claim_instance(argv[1], [] {}, [quit, state] {
    ::SetEvent(quit);
    return state;
  });
  if (claim.outcome != duvovu::platform::InstanceOutcome::first) return 3;
  std::ofstream(argv[2]) << "ready\n";
  ::WaitForSingleObject(quit, INFINITE);
  claim.lock.reset();
  return 0;
}
