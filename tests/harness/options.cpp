#include "options.hpp"

#include <charconv>

namespace duvovu::harness {
namespace {

std::optional<std::uint16_t> port_number(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::optional<gateway::DialogAnswer> dialog_answer(std::string_view text) {
  if (text == "ok") return gateway::DialogAnswer::ok;
  if (text == "cancel") return gateway::DialogAnswer::cancel;
  if (text == "stopped") return gateway::DialogAnswer::stopped;
  return std::nullopt;
}

}  // namespace

Result<Options> parse_options(std::span<const std::string_view> arguments) {
  Options options;
  bool have_install_dir = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      return options;
    }
    if (name != "--install-dir" && name != "--port" && name != "--dialogs" && name != "--pick") {
      return fail("unknown option " + std::string(name));
    }
    if (i + 1 == arguments.size() || arguments[i + 1].empty()) return fail(std::string(name) + " needs a value");
    const std::string_view value = arguments[++i];
    if (name == "--install-dir") {
      options.install_dir = std::filesystem::absolute(value);
      have_install_dir = true;
    } else if (name == "--port") {
      const auto port = port_number(value);
      if (!port) return fail("--port takes a number from 0 to 65535");
      options.port = *port;
    } else if (name == "--dialogs") {
      const auto answer = dialog_answer(value);
      if (!answer) return fail("--dialogs takes ok, cancel or stopped");
      options.dialogs = *answer;
    } else {
      options.pick = std::filesystem::absolute(value);
    }
  }
  if (!have_install_dir) return fail("--install-dir is required");
  return options;
}

}  // namespace duvovu::harness
