#include "update/publisher/publisher_check.hpp"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/async_run.hpp"
#include "core/within.hpp"
#include "update/publisher/publisher_tool.hpp"

namespace duvovu {
namespace {

// The tool's exit status, or nothing when it was ended for running past
// `limit`. Past it, the tool's whole tree ends: the verifier it starts may be
// the one that waits on the network, and it holds the installer's copy too.
// The watch ends the tree rather than abandoning the wait, so the held copy
// is never let go while the tool may still read it.
asio::awaitable<std::optional<int>> wait_within(platform::ChildProcess& tool,
                                                std::unique_ptr<platform::Containment>& tree,
                                                std::chrono::milliseconds limit) {
  auto end_tool = [&] {
    tree.reset();
    tool.terminate();
  };
  auto exited = tool.wait();
  auto status = co_await within(limit, exited, end_tool);
  if (!status) co_return std::nullopt;
  co_return *status;
}

}  // namespace

std::optional<TrustedPublisher> trusted_publisher(const ReleaseSettings& settings) {
  if (settings.publisher_organization.empty() || settings.publisher_common_name.empty()) return std::nullopt;
  return TrustedPublisher{settings.publisher_organization, settings.publisher_common_name,
                          settings.publisher_fingerprint};
}

asio::awaitable<bool> publisher_verified(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                         const TrustedPublisher& publisher, const std::filesystem::path& temp_root,
                                         const PublisherCheckOptions& options) {
  // A pin that is not 64 hex digits never reaches the tool: the check fails.
  if (!publisher.fingerprint.empty() && !is_publisher_fingerprint(publisher.fingerprint)) co_return false;
  auto hold = [&] { return hold_installer(installer, artifact_name, temp_root); };
  auto held = co_await async_run(blocking_thread, hold, asio::use_awaitable);
  if (!held) co_return false;
  PublisherToolRequest request;
  request.publisher = publisher;
  (*held)->describe(request);
  PublisherCheckOptions resolved = options;
  if (resolved.tool.empty()) {
    if (auto self = platform::own_executable()) resolved.tool = self->parent_path() / publisher_tool_file_name();
  }
  const auto executor = co_await asio::this_coro::executor;
  auto tool = platform::launch(executor, publisher_tool_command(request, **held, resolved));
  std::optional<int> status;
  if (tool) {
    // A tool that cannot be contained could leave a verifier running past the
    // limit: it does not run at all.
    auto tree = platform::contain(**tool);
    if (tree) status = co_await wait_within(**tool, tree, resolved.time_limit);
    else (*tool)->terminate();
    co_await (*tool)->wait();
    // Whatever the tool left behind ends with it.
    tree.reset();
  }
  // Held until the tool and its tree have ended; then the copy (Windows) goes.
  held->reset();
  co_return status == 0;
}

}  // namespace duvovu
