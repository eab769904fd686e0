#include "update/publisher_check.hpp"

#include <algorithm>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/async_run.hpp"
#include "update/private_files.hpp"
#include "update/publisher_tool.hpp"

namespace duvovu {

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
  auto written = co_await async_run(blocking_thread, write, asio::use_awaitable);
  std::optional<int> status;
  if (written) {
    const auto executor = co_await asio::this_coro::executor;
    const auto command = publisher_check_command(file, trusted_publisher, options);
    auto tool = platform::launch(executor, command);
    if (tool) status = co_await (*tool)->wait();
  }
  folder->remove();
  co_return status == 0;
}

}  // namespace duvovu
