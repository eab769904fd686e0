// The publisher check verifies the very bytes the host holds: another process
// of the same user that renames a publisher-signed file over every file
// written under the temporary root (the old way to get an unsigned installer
// past the check) changes nothing.
#include <gtest/gtest.h>

#include <optional>

#include "folder_watch.hpp"
#include "update_session.hpp"

namespace duvovu::testing {
namespace {

// Renames a copy of `planted` over each file in the folders made under
// `root` the moment it is created and again when it is closed.
class PublisherSwapper {
 public:
  PublisherSwapper(const std::filesystem::path& root, const std::filesystem::path& planted)
      : planted_(root / "planted") {
    std::filesystem::copy_file(planted, planted_);
    watch_.emplace(root, IN_CREATE | IN_CLOSE_WRITE, [this](const std::filesystem::path& file) {
      if (file.extension() == ".swap") return;
      std::error_code error;
      std::filesystem::copy_file(planted_, file.string() + ".swap", error);
      std::filesystem::rename(file.string() + ".swap", file, error);
    });
  }
  ~PublisherSwapper() {
    watch_.reset();
    std::filesystem::remove(planted_);
  }

 private:
  std::filesystem::path planted_;
  std::optional<FolderWatch> watch_;
};

TEST(PublisherCheck, AnInstallerSwappedForASignedOneIsRefusedEveryTime) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Scenario scenario("publisher-swap-" + std::to_string(round));
    scenario.use_installer("unsigned.exe");  // release-signed and listed, but not by the publisher
    CheckSession session(scenario);
    {
      PublisherSwapper swapper(session.context.temp_root, scenario.release.dir / "setup.exe");
      session.check();
    }
    EXPECT_EQ(session.message(), unavailable("The Windows installer publisher could not be verified"));
    EXPECT_EQ(session.agent_saw(), std::vector<std::string>{"releasePolicy"});
  }
}

}  // namespace
}  // namespace duvovu::testing
