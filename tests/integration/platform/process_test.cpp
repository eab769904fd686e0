// Launching against the real system: exit statuses, where each standard
// stream goes, and the child's process group and session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "test_system.hpp"

namespace duvovu::testing {
namespace {

using platform::Grouping;
using platform::LaunchSpec;
using platform::Stdio;

LaunchSpec shell(const std::string& script, const std::vector<std::string>& more = {}) {
  LaunchSpec spec{"/bin/sh", {"-c", script}};
  spec.arguments.insert(spec.arguments.end(), more.begin(), more.end());
  return spec;
}

// A file for a child to write into, removed afterwards.
struct Output {
  std::filesystem::path file = temp_root() / ("duvovu-process-" + std::to_string(::getpid()));
  ~Output() { std::filesystem::remove(file); }
  std::vector<std::string> lines() const {
    std::vector<std::string> read;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  }
};

// While it lives, this process's descriptor `fd` is a pipe of its own, so a
// stream the child inherits tells itself apart from the null device and from
// a pipe made for the child.
class OwnPipeAs {
 public:
  explicit OwnPipeAs(int fd) : fd_(fd), saved_(::dup(fd)) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::dup2(ends[fd == 0 ? 0 : 1], fd);
    ::close(ends[0]);
    ::close(ends[1]);
  }
  ~OwnPipeAs() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  std::string target() const { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_)); }

 private:
  int fd_;
  int saved_;
};

TEST(Launch, ExitStatusIsTheCodeAndNothingForASignal) {
  struct Case {
    const char* script;
    std::optional<int> status;
  };
  for (const auto& [script, status] : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255},
                                       Case{"kill -KILL $$", std::nullopt}, Case{"kill -TERM $$", std::nullopt}}) {
    SCOPED_TRACE(script);
    EXPECT_EQ(platform::run_and_wait(shell(script)), status);
  }

  asio::io_context context;
  auto launched = platform::launch(context.get_executor(), shell("exec sleep 60"));
  ASSERT_TRUE(launched);
  auto& child = *launched;
  EXPECT_TRUE(child->terminate());
  auto waited = asio::co_spawn(context, child->wait(), asio::use_future);
  context.run();
  EXPECT_EQ(waited.get(), std::nullopt);
  EXPECT_TRUE(child->waited());
  EXPECT_TRUE(child->terminate()) << "terminating a process that was waited for is done at once";

  auto missing = platform::launch(context.get_executor(), LaunchSpec{"/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::system_category()));
}

TEST(Launch, EachStreamIsNullInheritedOrAPipeOfItsOwn) {
  OwnPipeAs own_input(0);
  OwnPipeAs own_error(2);
  struct Case {
    Stdio mode;
    std::string input;  // what the child's standard input and error are
    std::string error;
  };
  for (const auto& [mode, input, error] : {Case{Stdio::null, "/dev/null", "/dev/null"},
                                           Case{Stdio::inherited, own_input.target(), own_error.target()},
                                           Case{Stdio::piped, "pipe:", "pipe:"}}) {
    SCOPED_TRACE(input);
    Output output;
    auto spec = shell("readlink /proc/self/fd/0 /proc/self/fd/2 > \"$0\"", {output.file.string()});
    spec.input = mode;
    spec.error = mode;
    ASSERT_EQ(platform::run_and_wait(spec), 0);
    const auto seen = output.lines();
    ASSERT_EQ(seen.size(), 2u);
    if (mode == Stdio::piped) {
      EXPECT_TRUE(seen[0].starts_with(input) && seen[0] != own_input.target()) << seen[0];
      EXPECT_TRUE(seen[1].starts_with(error) && seen[1] != own_error.target()) << seen[1];
    } else {
      EXPECT_EQ(seen[0], input);
      EXPECT_EQ(seen[1], error);
    }
  }
}

TEST(Launch, GroupingPlacesTheChildInOursItsOwnGroupOrItsOwnSession) {
  const std::string ours_group = std::to_string(::getpgrp());
  const std::string ours_session = std::to_string(::getsid(0));
  for (const auto grouping :
       {Grouping::with_host, Grouping::own_group, Grouping::own_group_without_console, Grouping::new_session}) {
    SCOPED_TRACE(static_cast<int>(grouping));
    Output output;
    // After the command's name: state, parent, process group, session.
    auto spec = shell("cut -d ')' -f 2- /proc/self/stat > \"$0\"", {output.file.string()});
    spec.grouping = grouping;
    ASSERT_EQ(platform::run_and_wait(spec), 0);
    const auto seen = output.lines();
    ASSERT_EQ(seen.size(), 1u);
    std::istringstream fields(seen[0]);
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    switch (grouping) {
      case Grouping::with_host:
        EXPECT_EQ(group, ours_group);
        EXPECT_EQ(session, ours_session);
        break;
      case Grouping::own_group:
      case Grouping::own_group_without_console:
        EXPECT_NE(group, ours_group);
        EXPECT_EQ(session, ours_session);
        break;
      case Grouping::new_session:
        EXPECT_NE(session, ours_session);
        EXPECT_EQ(group, session);
        break;
    }
  }
}

// A contained child is started through the contained start, which has two
// pipes of its own with the host; neither may reach the child's program, nor
// anything else of ours.
TEST(Launch, TheChildGetsItsStreamsAndTheExtraDescriptorAndNothingElse) {
  const int extra = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(extra, 0);
  for (const auto grouping : {Grouping::with_host, Grouping::own_group, Grouping::new_session}) {
    for (const bool with_extra : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(grouping)) + (with_extra ? " with an extra descriptor" : ""));
      Output output;
      // The listing runs in a subshell, so it shows what the shell itself got.
      auto spec = shell("(ls -1 /proc/$$/fd) > \"$0\"", {output.file.string()});
      spec.grouping = grouping;
      if (with_extra) spec.extra_handle = extra;
      ASSERT_EQ(platform::run_and_wait(spec), 0);
      const std::vector<std::string> expected =
          with_extra ? std::vector<std::string>{"0", "1", "2", "3"} : std::vector<std::string>{"0", "1", "2"};
      EXPECT_EQ(output.lines(), expected);
    }
  }
  ::close(extra);
}

}  // namespace
}  // namespace duvovu::testing
