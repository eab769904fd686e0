// Start at sign-in on Linux: the autostart entry in a temporary home.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "autostart_home.hpp"
#include "platform/startup_registration.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing entry shows up as a failed
// comparison and not as an exception.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command line a desktop session runs for the entry, as GLib reads it:
// the Exec string unescaped, field codes expanded, then split as a shell would.
std::vector<std::string> launched_command(const fs::path& entry) {
  std::vector<std::string> argv;
  GKeyFile* file = g_key_file_new();
  // A file that does not load and a file without an Exec key both end as null here. The caller
  // then gets an empty argv, which matches no expected command.
  gchar* value = g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)
                     ? g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr)
                     : nullptr;
  g_key_file_free(file);
  if (value == nullptr) return argv;
  std::string exec = value;
  g_free(value);
  // Each hit loses one '%' and the search goes on behind the one that stays, so a kept '%' is
  // never paired again: "%%%%" becomes "%%", and "/opt/100%%/app %%f" becomes "/opt/100%/app %f".
  for (auto at = exec.find("%%"); at != std::string::npos; at = exec.find("%%", at + 1)) exec.erase(at, 1);
  gchar** words = nullptr;
  // GLib hands out the word array only on success, so it is freed inside this branch.
  if (g_shell_parse_argv(exec.c_str(), nullptr, &words, nullptr)) {
    for (gchar** word = words; *word != nullptr; ++word) argv.emplace_back(*word);
    g_strfreev(words);
  }
  return argv;
}

class StartupAutostart : public ::testing::Test, protected AutostartHome {
 protected:
  // The text is compared as a whole, so key order and the last newline count too. The argument
  // must already be escaped as it stands in the file.
  static std::string expected_entry(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvanta Duvovu\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
  }
};

TEST_F(StartupAutostart, EnableQueryDisable) {
  auto registration = platform::make_startup_registration("/opt/Corvanta Duvovu/corvanta-duvovu");
  EXPECT_EQ(registration->is_enabled(), false);

  ASSERT_TRUE(registration->enable());
  EXPECT_EQ(read(entry), expected_entry(R"("/opt/Corvanta Duvovu/corvanta-duvovu" --background)"));
  EXPECT_EQ(registration->is_enabled(), true);
  ASSERT_TRUE(registration->enable()) << "enabling twice is fine";
  // The distance to a default-made end iterator is the number of items in the folder; 1 means the
  // entry alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), {}), 1) << "no temporary file left";

  ASSERT_TRUE(registration->disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(registration->is_enabled(), false);
  EXPECT_TRUE(registration->disable()) << "disabling twice is fine";
}

TEST_F(StartupAutostart, ExecQuotesThePathAsOneArgument) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash and '%' is
  // doubled; the file format then doubles every backslash once more.
  const std::pair<std::string, std::string> cases[] = {
      {R"(/opt/say "hi"/app)", R"("/opt/say \\"hi\\"/app" --background)"},
      {R"(/opt/$HOME/`id`/app)", R"("/opt/\\$HOME/\\`id\\`/app" --background)"},
      {R"(/opt/back\slash/app)", R"("/opt/back\\\\slash/app" --background)"},
      {"/opt/100%/app %f", R"("/opt/100%%/app %%f" --background)"},
      {"/opt/Büro/app", R"("/opt/Büro/app" --background)"},
  };
  for (const auto& [path, exec] : cases) {
    // All cases write the same entry, so each enable() must also replace what the case before
    // left.
    ASSERT_TRUE(platform::make_startup_registration(path)->enable()) << path;
    EXPECT_EQ(read(entry), expected_entry(exec)) << path;
    // This reads the entry back through both layers of escaping. For back\slash the file holds
    // four backslashes, the key file reader leaves two and the shell split leaves the one of the
    // path.
    EXPECT_EQ(launched_command(entry), (std::vector<std::string>{path, "--background"})) << path;
  }
}

TEST_F(StartupAutostart, PathsAnEntryCannotHoldAreRefused) {
  // A byte that is not valid UTF-8, a newline that would end the Exec line early, and an empty
  // path.
  for (const std::string path : {"/opt/bad-\xff/app", "/opt/two\nlines/app", ""}) {
    EXPECT_FALSE(platform::make_startup_registration(path)->enable()) << path;
  }
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(StartupAutostart, QueryReadsTheEntry) {
  auto registration = platform::make_startup_registration("/opt/app");
  fs::create_directories(entry.parent_path());
  // std::nullopt stands for "cannot tell" and is kept apart from false. The /opt/other case shows
  // that the query does not compare Exec with its own path.
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=/opt/app\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=/opt/app\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/opt/other\n", true},
      {"not a desktop entry\n", std::nullopt},
  };
  for (const auto& [content, enabled] : cases) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // is_enabled() reads it.
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(registration->is_enabled(), enabled) << content;
  }
  fs::remove(entry);
  fs::create_directory(entry);
  EXPECT_EQ(registration->is_enabled(), std::nullopt) << "an entry that is a folder cannot be read";
}

TEST_F(StartupAutostart, FollowsTheConfigHome) {
  ScopedVariable relative{"XDG_CONFIG_HOME", "relative/config"};
  ASSERT_TRUE(platform::make_startup_registration("/opt/app")->enable());
  EXPECT_TRUE(fs::exists(home / ".config/autostart/com.quenrich.corvanta.bridge.desktop"))
      << "a relative XDG_CONFIG_HOME is ignored";
}

}  // namespace
}  // namespace duvovu::testing
