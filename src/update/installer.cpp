#include "update/installer.hpp"

#include "update/blocking.hpp"
#include "update/child_process.hpp"
#include "update/private_files.hpp"

#ifdef _WIN32
#include "platform/windows/win_support.hpp"
#endif

namespace duvovu {
namespace {

ToolCommand installer_command(const std::filesystem::path& file) {
#ifdef _WIN32
  auto extension = file.extension().wstring();
  if (::CompareStringOrdinal(extension.c_str(), -1, L".msi", -1, TRUE) == CSTR_EQUAL) {
    return {platform::windows::system_folder() / L"msiexec.exe", {"/i", utf8_path(file), "/qn"}};
  }
  // Our setup programs are NSIS ones: /S installs without pages.
  return {file, {"/S"}};
#else
  return {file, {}};
#endif
}

}  // namespace

asio::awaitable<Status> start_installer(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                        const std::filesystem::path& temp_root) {
  auto folder = PrivateDirectory::create(temp_root);
  if (!folder) co_return fail(folder.error());
  const auto file = folder->path() / installer_file_name(artifact_name);
  auto start = [&]() -> Status { return start_verified_detached(installer, file, installer_command(file)); };
  auto started = co_await run_blocking(start);
  if (started) folder->keep();
  co_return started;
}

}  // namespace duvovu
