// Asio's headers (through publisher_tool.hpp) must come before <windows.h>.
#include "update/publisher/publisher_tool.hpp"

#include <algorithm>

#include "core/path_text.hpp"
#include "platform/file_write.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "update/install/private_files.hpp"

namespace duvovu {
namespace {

using platform::windows::UniqueHandle;

// The copy in its private folder, open since before its first byte was
// written: no write or delete sharing, so nobody can change, rename or
// replace it while it is held. The tool gets a read-only handle to the same
// open file.
class HeldCopy final : public HeldInstaller {
 public:
  HeldCopy(PrivateDirectory folder, std::filesystem::path file, UniqueHandle writer, UniqueHandle reader)
      : folder_(std::move(folder)), file_(std::move(file)), writer_(std::move(writer)), reader_(std::move(reader)) {}
  ~HeldCopy() override {
    // The handles go before the folder, so its removal can take the file.
    reader_.reset();
    writer_.reset();
    folder_.remove();
  }
  platform::NativeHandle handle() const override { return reader_.get(); }
  void describe(PublisherToolRequest& request) const override {
    request.file = utf8_path(file_);
    request.handle = std::to_string(reinterpret_cast<std::uintptr_t>(reader_.get()));
  }

 private:
  PrivateDirectory folder_;
  std::filesystem::path file_;
  UniqueHandle writer_;
  UniqueHandle reader_;
};

}  // namespace

Result<std::unique_ptr<HeldInstaller>> hold_installer(std::span<const std::uint8_t> bytes,
                                                      std::string_view artifact_name,
                                                      const std::filesystem::path& temp_root) {
  auto folder = PrivateDirectory::create(temp_root);
  if (!folder) return fail(folder.error());
  auto file = folder->path() / installer_file_name(artifact_name);
  UniqueHandle writer(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writer || !platform::write_all(writer.get(), bytes)) return fail("cannot write the installer copy");
  LARGE_INTEGER start{};
  if (!::FlushFileBuffers(writer.get()) || !::SetFilePointerEx(writer.get(), start, nullptr, FILE_BEGIN))
    return fail("cannot write the installer copy");
  HANDLE reader = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), writer.get(), ::GetCurrentProcess(), &reader, FILE_GENERIC_READ,
                         FALSE, 0))
    return fail("cannot write the installer copy");
  return std::make_unique<HeldCopy>(std::move(*folder), std::move(file), std::move(writer), UniqueHandle(reader));
}

platform::LaunchSpec publisher_tool_command(const PublisherToolRequest& request, const HeldInstaller& held,
                                            const PublisherCheckOptions& options) {
  // Our environment: the system's trust checks need its usual variables.
  platform::LaunchSpec command{options.tool, publisher_tool_arguments(request)};
  command.extra_handle = held.handle();
  // No console: under Wine a console program's console host inherits the
  // handles too, and holds the copy open for a while after the tool ends.
  // A job of its own ends it, and anything it starts, past the time limit.
  command.grouping = platform::Grouping::own_group_without_console;
  return command;
}

std::string_view publisher_tool_file_name() { return "duvovu-publisher-check.exe"; }

}  // namespace duvovu
