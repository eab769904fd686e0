#pragma once
// Small pieces the Windows platform code shares: a handle owner, UTF-8 and
// UTF-16 conversion, command lines and environment blocks.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace duvovu::platform::windows {

// Owns one kernel handle; an empty owner holds nullptr (INVALID_HANDLE_VALUE
// is turned into nullptr on the way in, so both failure values read as empty).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Strict conversions: text that is not valid UTF-8 (or UTF-16) gives nothing
// rather than a silently altered path, argument or value.
std::optional<std::wstring> to_wide(std::string_view utf8);
std::optional<std::string> to_utf8(std::wstring_view utf16);

// The command line CreateProcessW gets: the program in quotes, then each
// argument quoted so that the C runtime's parser hands it back unchanged.
std::optional<std::wstring> command_line(const LaunchSpec& spec);

// A CREATE_UNICODE_ENVIRONMENT block holding exactly `environment`, sorted by
// name the way Windows expects. Nothing for a name that is empty or holds
// "=", or for text with a NUL or invalid UTF-8.
std::optional<std::vector<wchar_t>> environment_block(const Environment& environment);

// A process this code did not create itself (the shell's elevated start), to
// be waited for, let go or terminated as a launched child is; it has no pipes.
std::unique_ptr<ChildProcess> adopt_process(const asio::any_io_executor& executor, UniqueHandle process);

// Whether process `process_id` runs as the user this process runs as (the
// user SIDs of the two tokens are equal). False when that cannot be learned:
// a peer whose user cannot be seen is not trusted.
bool runs_as_this_user(DWORD process_id);

// Whether the client at the other end of the server pipe `pipe` runs as this
// process's user, from the token of the last message read from it (nothing
// is known before one is read). False when that cannot be learned.
bool pipe_client_is_this_user(HANDLE pipe);

// The string form (S-1-5-...) of the signed-in user's SID.
std::optional<std::wstring> current_user_sid();

// The Windows system folder (System32), where the system's own tools are
// started from by full path; C:\Windows\System32 when it cannot be asked.
std::filesystem::path system_folder();

}  // namespace duvovu::platform::windows
