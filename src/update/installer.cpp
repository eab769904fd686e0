#include "update/installer.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/async_run.hpp"
#include "update/installer_start.hpp"
#include "update/private_files.hpp"

namespace duvovu {

asio::awaitable<Status> start_installer(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                        const std::filesystem::path& temp_root) {
  auto folder = PrivateDirectory::create(temp_root);
  if (!folder) co_return fail(folder.error());
  const auto file = folder->path() / installer_file_name(artifact_name);
  const auto executor = co_await asio::this_coro::executor;
  auto start = [&]() -> Status { return start_installer_copy(executor, installer, file); };
  auto started = co_await async_run(blocking_thread, start, asio::use_awaitable);
  if (started) folder->keep();
  co_return started;
}

}  // namespace duvovu
