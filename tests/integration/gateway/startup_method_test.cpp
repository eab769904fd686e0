// The gateway's `startup` method against the real Linux autostart entry in a
// temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "autostart_home.hpp"
#include "gateway_session.hpp"
#include "platform/startup_registration.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;

class StartupMethod : public ::testing::Test, protected AutostartHome {};

TEST_F(StartupMethod, UnwritableFolderThroughTheGateway) {
  GatewaySession session(/*launch=*/false);
  auto registration = platform::make_startup_registration("/opt/Corvanta Duvovu/corvanta-duvovu");
  session.shell.registration = registration.get();

  ASSERT_EQ(session.call("startup", true).value().at("startup"), true);
  EXPECT_TRUE(fs::exists(entry));
  ASSERT_EQ(session.call("startup", false).value().at("startup"), false);
  EXPECT_FALSE(fs::exists(entry));

  // Permissions do not stop root: a file where the folder belongs does.
  fs::remove_all(home / "config");
  std::ofstream(home / "config", std::ios::binary) << "in the way";
  EXPECT_EQ(session.call("startup", true).error(), "Cannot change the startup setting");
  EXPECT_EQ(session.call("status").value().at("startup"), false);

  // An entry that cannot be read counts as not enabled; the document still comes.
  fs::remove(home / "config");
  fs::create_directories(entry);
  EXPECT_EQ(session.call("status").value().at("startup"), false);
}

}  // namespace
}  // namespace duvovu::testing
