// The restart after an installed update starts the program at its installed
// path again, even though the installer has replaced the running file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_layout.hpp"

namespace duvovu {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Relaunch, StartsTheReplacedProgramAtItsPathWithTheSameArguments) {
  const auto folder = testing::fresh_directory("relaunch");
  const auto program = folder / "corvanta-duvovu";
  fs::copy_file(DUVOVU_RELAUNCH_PROBE, program);

  std::string program_text = program.string(), folder_text = folder.string();
  char* argv[] = {program_text.data(), folder_text.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv, environ), 0);
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); !fs::exists(folder / "ready");) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // What an installer does: a new file moved over the running one.
  fs::copy_file(DUVOVU_RELAUNCH_PROBE, folder / "new-version");
  fs::rename(folder / "new-version", program);
  std::ofstream(folder / "go") << "go\n";

  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the program was not started again";
  EXPECT_EQ(contents(folder / "again"), folder_text + "\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace duvovu
