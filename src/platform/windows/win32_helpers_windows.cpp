#include "platform/windows/win32_helpers_windows.hpp"

#include <sddl.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace duvovu::platform::windows {

std::optional<std::wstring> to_wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int input = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), input, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), input, wide.data(), length) != length)
    return std::nullopt;
  return wide;
}

std::optional<std::string> to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  if (utf16.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int input = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), input, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), input, text.data(), length, nullptr,
                            nullptr) != length)
    return std::nullopt;
  return text;
}

namespace {

bool holds_nul(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

// The quoting rules of the C runtime's argv parser (and CommandLineToArgvW):
// backslashes are literal except before a quotation mark, where each pair
// stands for one backslash and an odd one escapes the mark.
void append_argument(std::wstring& line, std::wstring_view argument) {
  line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::optional<std::wstring> command_line(const LaunchSpec& spec) {
  // The program name is parsed without escapes: quoted as a whole, it may
  // hold spaces but no quotation mark (which no Windows path can).
  const std::wstring program = spec.program.wstring();
  if (program.empty() || holds_nul(program) || program.find(L'"') != std::wstring::npos) return std::nullopt;
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& argument : spec.arguments) {
    auto wide = to_wide(argument);
    if (!wide || holds_nul(*wide)) return std::nullopt;
    append_argument(line, *wide);
  }
  return line;
}

std::optional<std::vector<wchar_t>> environment_block(const Environment& environment) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& [name, value] : environment) {
    auto wide_name = to_wide(name);
    auto wide_value = to_wide(value);
    if (!wide_name || !wide_value || wide_name->empty() || wide_name->find(L'=') != std::wstring::npos ||
        holds_nul(*wide_name) || holds_nul(*wide_value))
      return std::nullopt;
    entries.emplace_back(std::move(*wide_name), std::move(*wide_value));
  }
  // Windows keeps an environment sorted by name, case-insensitively and
  // without regard to locale; lookups in the child rely on that order.
  std::ranges::stable_sort(entries, [](const auto& a, const auto& b) {
    return ::CompareStringOrdinal(a.first.c_str(), static_cast<int>(a.first.size()), b.first.c_str(),
                                  static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::vector<wchar_t> block;
  for (const auto& [name, value] : entries) {
    block.insert(block.end(), name.begin(), name.end());
    block.push_back(L'=');
    block.insert(block.end(), value.begin(), value.end());
    block.push_back(L'\0');
  }
  // The block ends with an empty entry; an empty block still needs both NULs.
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

namespace {

// The user SID of a token, in the buffer that holds it; empty when the token
// cannot be read.
struct TokenUserSid {
  std::unique_ptr<std::byte[]> buffer;
  PSID sid() const { return buffer ? reinterpret_cast<const TOKEN_USER*>(buffer.get())->User.Sid : nullptr; }
};

TokenUserSid token_user(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  auto buffer = std::make_unique<std::byte[]>(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
  return {std::move(buffer)};
}

TokenUserSid process_user(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return {};
  UniqueHandle token(raw_token);
  return token_user(token.get());
}

bool is_this_user(const TokenUserSid& theirs) {
  const TokenUserSid ours = process_user(::GetCurrentProcess());
  return theirs.sid() != nullptr && ours.sid() != nullptr && ::EqualSid(theirs.sid(), ours.sid());
}

}  // namespace

bool runs_as_this_user(DWORD process_id) {
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return false;
  return is_this_user(process_user(process.get()));
}

bool pipe_client_is_this_user(HANDLE pipe) {
  // The client's own token, as the pipe hands it over (identification level
  // at least), whatever the client's integrity level: an elevated client's
  // process token may be closed to us, its identity is not.
  if (!::ImpersonateNamedPipeClient(pipe)) return false;
  HANDLE raw_token = nullptr;
  const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &raw_token);
  UniqueHandle token(opened ? raw_token : nullptr);
  if (!::RevertToSelf()) return false;
  return token && is_this_user(token_user(token.get()));
}

std::optional<std::wstring> current_user_sid() {
  const TokenUserSid user = process_user(::GetCurrentProcess());
  if (user.sid() == nullptr) return std::nullopt;
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(user.sid(), &text)) return std::nullopt;
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::filesystem::path(buffer) : std::filesystem::path(L"C:\\Windows\\System32");
}

}  // namespace duvovu::platform::windows
