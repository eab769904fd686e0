// Revocation in the publisher check on Linux, with the real tool and a real
// revocation list server: a list that names the signer refuses the installer;
// one that cannot be had leaves it standing, as on Windows; the list is
// fetched through the proxy the update check goes by.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <asio/co_spawn.hpp>

#include "release_host.hpp"
#include "update/publisher/publisher_check.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;

// Serves `lists` over HTTP, and is a proxy for "crl.test"; see crl-server.cjs.
class RevocationServer {
 public:
  fs::path lists = fresh_directory("revocation-lists");
  std::string port;

  RevocationServer() {
    port = start_node_server({std::string(DUVOVU_UPDATE_TEST_DIR) + "/crl-server.cjs", lists.string()}, pid_, input_);
  }
  ~RevocationServer() {
    ::close(input_);
    ::waitpid(pid_, nullptr, 0);
    fs::remove_all(lists);
  }
  // What the server answers for publisher.crl: `file` of `fixtures`, or a 404.
  void serve(const fs::path& file) {
    fs::remove(lists / "publisher.crl");
    if (!file.empty()) fs::copy_file(file, lists / "publisher.crl");
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
};

class Revocation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new RevocationServer;
    fixtures_ = new fs::path(fresh_directory("revocation"));
    const std::string script = std::string(DUVOVU_UPDATE_TEST_DIR) + "/make-revocation-fixtures.sh";
    const auto& release = ReleaseHost::shared();
    ASSERT_EQ(std::system((script + " '" + release.dir.string() + "' '" + fixtures_->string() + "' " + server_->port).c_str()),
              0)
        << "see " << (*fixtures_ / "fixtures.log");
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*fixtures_);
    delete fixtures_;
  }

  static bool verified(const std::string& installer, const platform::Environment& proxy_variables) {
    std::ifstream in(*fixtures_ / installer, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    PublisherCheckOptions options{.tool = DUVOVU_PUBLISHER_TOOL,
                                  .trust_anchors = ReleaseHost::shared().dir / "root.pem",
                                  .proxy_variables = proxy_variables};
    const TrustedPublisher publisher{"Quenrich Test", "Quenrich Test Publisher", ""};
    asio::thread_pool pool{1};
    auto done = asio::co_spawn(pool, publisher_verified(bytes, installer, publisher, {}, options), asio::use_future);
    const bool passed = done.get();
    pool.join();
    return passed;
  }

  static RevocationServer* server_;
  static fs::path* fixtures_;
};

RevocationServer* Revocation::server_ = nullptr;
fs::path* Revocation::fixtures_ = nullptr;

TEST_F(Revocation, ARevokedSignerIsRefusedAndAListThatCannotBeHadIsNoRefusal) {
  const platform::Environment no_proxy{};
  const platform::Environment through_server{{"https_proxy", "http://127.0.0.1:" + server_->port}};
  struct Row {
    const char* name;
    const char* installer;
    const char* served;  // the list the server gives; empty: none (404)
    const platform::Environment& proxy;
    bool passes;
  };
  const Row rows[] = {
      {"a list that does not name it", "direct.exe", "current.crl", no_proxy, true},
      {"a list that names it", "direct.exe", "revoked.crl", no_proxy, false},
      {"no list on the server", "direct.exe", "", no_proxy, true},
      {"a page instead of a list (a captive portal's)", "direct.exe", "fixtures.log", no_proxy, true},
      {"a list under the issuer's name, not signed by its key", "direct.exe", "impostor.crl", no_proxy, true},
      {"no server where the certificate points", "offline.exe", "revoked.crl", no_proxy, true},
      // Only the proxy knows crl.test: the list is learned through it, or not at all.
      {"a list that names it, through the update check's proxy", "proxied.exe", "revoked.crl", through_server, false},
      {"a list that names it, out of reach without the proxy", "proxied.exe", "revoked.crl", no_proxy, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_->serve(*row.served ? *fixtures_ / row.served : fs::path{});
    EXPECT_EQ(verified(row.installer, row.proxy), row.passes);
  }
}

}  // namespace
}  // namespace duvovu::testing
