#pragma once
// A local release host for the update tests: keys, certificates and signed
// installers made by make-release-fixtures.sh, served over real HTTPS by
// release-server.cjs on 127.0.0.1. Made once per test program; under Wine the
// suite's wrapper makes it on the Linux side instead (see the constructor).
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_layout.hpp"

namespace duvovu::testing {

#ifndef _WIN32
// Starts a node script (`args`: its path and arguments), with no
// environment, as a server that ends when its input closes; sets `pid` and
// `input_fd` (close it to end the server). Gives its first line: its ports.
inline std::string start_node_server(std::vector<std::string> args, pid_t& pid, int& input_fd) {
  int input[2], output[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  args.insert(args.begin(), "/usr/bin/node");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), no_environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  input_fd = input[1];
  if (error != 0) {
    ::close(output[0]);
    throw std::runtime_error("cannot start " + args[1]);
  }
  // The first line, within a minute: a server that never gets there fails
  // the suite here instead of holding it until CTest's limit.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (char c = 0; c != '\n';) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{output[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
      ::close(output[0]);
      throw std::runtime_error(args[1] + " did not say its ports within a minute");
    }
    if (::read(output[0], &c, 1) != 1) break;
    if (c != '\n') line += c;
  }
  ::close(output[0]);
  return line;
}
#endif

class ReleaseHost {
 public:
  std::filesystem::path dir = fresh_directory("release");  // the generated files
  std::filesystem::path www = dir / "www";                 // what the server serves
  std::string origin;                                      // https://127.0.0.1:<port>
  std::string port;
  std::string proxy;           // http://127.0.0.1:<port>: tunnels "release.test" to the host
  std::string refusing_proxy;  // http://127.0.0.1:<port>: refuses every tunnel

  static ReleaseHost& shared() {
    static ReleaseHost host;
    return host;
  }

  std::string text(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::uint8_t> bytes(const std::string& name) const {
    auto content = text(name);
    return {content.begin(), content.end()};
  }
  // The setting form of a public key file: the file in base64.
  std::string key_setting(const std::string& name) const { return text(name + ".b64"); }

#ifdef _WIN32
 private:
  // A Windows program cannot start the Node server: tests/windows/update-chain-test.sh
  // makes the fixtures into a folder and serves its www/ from the Linux side,
  // and names the folder and the server's first line here.
  ReleaseHost() : dir(from_environment("DUVOVU_RELEASE_DIR")), www(dir / "www") {
    take_ports(from_environment("DUVOVU_RELEASE_PORTS"));
  }
  static std::string from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
    return value;
  }
#else
  ~ReleaseHost() {
    if (server_input_ >= 0) ::close(server_input_);  // the server ends with its input
    if (server_ > 0) ::waitpid(server_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

 private:
  ReleaseHost() {
    const std::string script = std::string(DUVOVU_UPDATE_TEST_DIR) + "/make-release-fixtures.sh";
    if (std::system((script + " '" + dir.string() + "'").c_str()) != 0)
      throw std::runtime_error("cannot make the release fixtures; see " + (dir / "fixtures.log").string());
    std::filesystem::create_directories(www);
    // Comes last because the server is given the certificate and key that the script makes.
    start_server();
  }

  void start_server() {
    take_ports(start_node_server({std::string(DUVOVU_UPDATE_TEST_DIR) + "/release-server.cjs", www.string(),
                                  (dir / "server.pem").string(), (dir / "server.key").string()},
                                 server_, server_input_));
  }

  pid_t server_ = 0;
  int server_input_ = -1;
#endif

  // The server's first line: the release host's port, the tunnelling proxy's, the refusing proxy's.
  void take_ports(const std::string& line) {
    std::istringstream ports(line);
    std::string proxy_port, refusing_port;
    if (!(ports >> port >> proxy_port >> refusing_port)) throw std::runtime_error("the release server did not start");
    origin = "https://127.0.0.1:" + port;
    proxy = "http://127.0.0.1:" + proxy_port;
    refusing_proxy = "http://127.0.0.1:" + refusing_port;
  }
};

}  // namespace duvovu::testing
