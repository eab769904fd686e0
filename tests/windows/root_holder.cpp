// Keeps a test root trusted in the prefix's machine root store until its
// standard input ends, for measurements that start other programs meanwhile
// (bench/update/publisher-check-time.sh); writes the file given once the
// root is trusted.
//   duvovu-root-holder <root.pem> <ready-file>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "trusted_root.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: duvovu-root-holder <root.pem> <ready-file>\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const duvovu::testing::TrustedRoot root(pem);
  if (!root.trusted()) {
    std::fprintf(stderr, "duvovu-root-holder: %s could not be trusted\n", argv[1]);
    return 1;
  }
  std::ofstream(argv[2]) << "ready\n";
  char byte;
  DWORD read = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read != 0) {
  }
  return 0;
}
