// Starting checked bytes on Windows: the program is started by its path, so
// the file is held open without write or delete sharing from the moment its
// content is confirmed until the process has started. Nobody can change,
// rename or delete it in that time.
//
// Asio's headers must come before <windows.h>.
#include "update/install/start_installer_copy.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/path_text.hpp"
#include "platform/process.hpp"
#include "platform/file_write.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "update/install/private_files.hpp"
#include "update/install/windows/elevated_start_windows.hpp"

namespace duvovu {
namespace {

using platform::windows::UniqueHandle;

bool reads_as(HANDLE file, std::span<const std::uint8_t> bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) return false;
  std::vector<std::uint8_t> buffer(std::min<std::size_t>(bytes.size(), 1 << 20));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto chunk = static_cast<DWORD>(std::min(buffer.size(), bytes.size() - done));
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), chunk, &read, nullptr) || read == 0) return false;
    if (std::memcmp(buffer.data(), bytes.data() + done, read) != 0) return false;
    done += read;
  }
  return true;
}

// An MSI package installs through msiexec, quietly; anything else is a setup
// program, and ours are NSIS ones: /S installs without pages.
platform::LaunchSpec installer_command(const std::filesystem::path& file) {
  platform::LaunchSpec command;
  auto extension = file.extension().wstring();
  if (::CompareStringOrdinal(extension.c_str(), -1, L".msi", -1, TRUE) == CSTR_EQUAL) {
    command = {platform::windows::system_folder() / L"msiexec.exe", {"/i", utf8_path(file), "/qn"}};
  } else {
    command = {file, {"/S"}};
  }
  command.grouping = platform::Grouping::new_session;
  return command;
}

}  // namespace

Result<std::unique_ptr<platform::ChildProcess>> start_installer_copy(const asio::any_io_executor& executor,
                                                                     std::span<const std::uint8_t> image,
                                                                     const std::filesystem::path& file) {
  {
    UniqueHandle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out || !platform::write_all(out.get(), image)) return fail("cannot write the installer copy");
  }
  // An executable cannot start while a handle may write it, so the writing
  // handle is closed first; whatever happened to the file before this one
  // was opened shows in its content.
  UniqueHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held || !reads_as(held.get(), image)) return fail("the installer copy changed before it started");

  const auto command = installer_command(file);
  auto installer = platform::launch(executor, command);
  if (installer) return std::move(*installer);
  if (needs_elevated_start(static_cast<unsigned long>(installer.error().value())))
    return start_elevated(executor, command);
  return fail("cannot start the program");
}

}  // namespace duvovu
