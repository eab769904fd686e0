// Stands in for the host at a restart after an update: started as
// `relaunch_probe <folder>`, it takes its restart details at start, says
// "ready" (a file), waits for "go" (the test replaces its executable in
// between), then starts itself again. The second start only records that it
// ran, with its arguments, in "again".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/linux/relaunch_linux.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  if (std::filesystem::exists(folder / "ready")) {
    std::ofstream again(folder / "again");
    for (int i = 1; i < argc; ++i) again << argv[i] << "\n";
    return 0;
  }
  const auto relaunch = duvovu::Relaunch::of_this_process(argc, argv);
  std::ofstream(folder / "ready") << "ready\n";
  for (auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !std::filesystem::exists(folder / "go");) {
    if (std::chrono::steady_clock::now() > give_up) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  relaunch.exec();
  return 3;  // could not start again
}
