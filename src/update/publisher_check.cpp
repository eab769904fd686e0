#include "update/publisher_check.hpp"

#include <algorithm>

#include "update/blocking.hpp"
#include "update/child_process.hpp"
#include "update/private_files.hpp"

#ifdef _WIN32
#include "platform/windows/win_support.hpp"
#endif

namespace duvovu {
namespace {

#ifdef _WIN32
using platform::windows::system_folder;

// Inside a single-quoted PowerShell string only the quote itself is special.
std::string powershell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}
#endif

ToolCommand verifier_command(const std::filesystem::path& file, std::string_view fingerprint,
                             const PublisherCheckOptions& options) {
#ifdef _WIN32
  (void)options;
  std::string script = "$s = Get-AuthenticodeSignature -LiteralPath " + powershell_quoted(utf8_path(file)) +
                       "; if ($s.Status -ne 'Valid' -or $null -eq $s.SignerCertificate) { exit 1 }"
                       "; $h = [System.BitConverter]::ToString([System.Security.Cryptography.SHA256]::Create()"
                       ".ComputeHash($s.SignerCertificate.RawData)).Replace('-', '')"
                       "; if ($h -eq '" + std::string(fingerprint) + "') { exit 0 } else { exit 1 }";
  return {system_folder() / L"WindowsPowerShell\\v1.0\\powershell.exe",
          {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script}};
#else
  ToolCommand command{options.verifier,
                      {"verify", "-in", utf8_path(file), "-require-leaf-hash", "SHA256:" + std::string(fingerprint)}};
  if (!options.trust_anchors.empty()) {
    command.arguments.push_back("-CAfile");
    command.arguments.push_back(utf8_path(options.trust_anchors));
  }
  return command;
#endif
}

}  // namespace

bool is_publisher_fingerprint(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

asio::awaitable<bool> publisher_verified(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                         std::string_view trusted_publisher, const std::filesystem::path& temp_root,
                                         const PublisherCheckOptions& options) {
  // The fingerprint goes onto a command line: anything but hex digits is refused outright.
  if (!is_publisher_fingerprint(trusted_publisher)) co_return false;
  auto folder = PrivateDirectory::create(temp_root);
  if (!folder) co_return false;
  const auto file = folder->path() / installer_file_name(artifact_name);
  auto write = [&] { return write_private_file(file, installer, false); };
  auto written = co_await run_blocking(write);
  std::optional<int> status;
  if (written) status = co_await run_tool(verifier_command(file, trusted_publisher, options));
  folder->remove();
  co_return status == 0;
}

}  // namespace duvovu
