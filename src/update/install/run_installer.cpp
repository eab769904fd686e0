#include "update/install/run_installer.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/async_run.hpp"
#include "update/install/private_files.hpp"
#include "update/install/start_installer_copy.hpp"

namespace duvovu {
namespace {

// The setup program stops this host (with "--quit") once its files are in
// place, so the host may end while waiting here. The installer then runs on,
// with its folder.
struct RunsOnIfAbandoned {
  std::unique_ptr<platform::ChildProcess>& installer;
  PrivateDirectory& folder;
  ~RunsOnIfAbandoned() {
    if (installer && !installer->waited()) {
      installer->let_go();
      folder.keep();
    }
  }
};

// msiexec's "done, a restart completes it" codes count as success.
bool succeeded(std::optional<int> status) { return status == 0 || status == 3010 || status == 1641; }

}  // namespace

asio::awaitable<Status> run_installer(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                        const std::filesystem::path& temp_root) {
  auto folder = PrivateDirectory::create(temp_root);
  if (!folder) co_return fail(folder.error());
  const auto file = folder->path() / installer_file_name(artifact_name);
  const auto executor = co_await asio::this_coro::executor;
  auto start = [&] { return start_installer_copy(executor, installer, file); };
  auto started = co_await async_run(blocking_thread, start, asio::use_awaitable);
  if (!started) co_return fail(started.error());
  std::unique_ptr<platform::ChildProcess> running = std::move(*started);
  RunsOnIfAbandoned runs_on{running, *folder};
  const auto status = co_await running->wait();
  if (!succeeded(status)) co_return fail("the installer ended with an error");
  co_return Status{};
}

}  // namespace duvovu
