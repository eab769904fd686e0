// Holds the single-instance claim for the identifier given, writes the file
// given once it does, and ends with 0 when a quit request arrives.
//   duvovu-instance-holder <identifier> <ready-file>
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE quit = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto claim = duvovu::platform::claim_instance(argv[1], [] {}, [quit] { ::SetEvent(quit); });
  if (claim.outcome != duvovu::platform::InstanceOutcome::first) return 3;
  std::ofstream(argv[2]) << "ready\n";
  ::WaitForSingleObject(quit, INFINITE);
  claim.lock.reset();
  return 0;
}
