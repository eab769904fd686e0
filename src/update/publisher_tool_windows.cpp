// Asio's headers (through publisher_tool.hpp) must come before <windows.h>.
#include "update/publisher_tool.hpp"

#include "core/path_text.hpp"
#include "platform/windows/win_support.hpp"

namespace duvovu {
namespace {

// Inside a single-quoted PowerShell string only the quote itself is special.
std::string powershell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

platform::LaunchSpec publisher_check_command(const std::filesystem::path& file, std::string_view fingerprint,
                                             const PublisherCheckOptions&) {
  std::string script = "$s = Get-AuthenticodeSignature -LiteralPath " + powershell_quoted(utf8_path(file)) +
                       "; if ($s.Status -ne 'Valid' -or $null -eq $s.SignerCertificate) { exit 1 }"
                       "; $h = [System.BitConverter]::ToString([System.Security.Cryptography.SHA256]::Create()"
                       ".ComputeHash($s.SignerCertificate.RawData)).Replace('-', '')"
                       "; if ($h -eq '" + std::string(fingerprint) + "') { exit 0 } else { exit 1 }";
  // No environment of its own: PowerShell needs ours.
  return {platform::windows::system_folder() / L"WindowsPowerShell\\v1.0\\powershell.exe",
          {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", script}};
}

}  // namespace duvovu
