#pragma once
// The host's own look at the agent's runtime access requests while the
// person does not have the window in front (hidden, minimised, behind other
// windows or never shown; in the background the page is not even loaded):
// every `interval` it asks the agent for its status and tells each new
// request that waits for consent (request_notices.hpp). While the window is
// shown and focused it asks nothing: the page shows the requests. It asks
// behind the agent connection lock like every agent request, skips its turn
// while an update check runs, and ends once a quit has started or when the
// agent could not be started.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "agent/host.hpp"
#include "app/request_notices.hpp"

namespace duvovu {

inline constexpr std::chrono::seconds kRequestPollInterval{10};

struct RequestWatchHooks {
  // Whether the main window is shown, not minimised and focused.
  std::function<asio::awaitable<bool>()> window_attended;
  // Tells the person about one request; returns at once.
  std::function<void(RequestNotice)> notify;
};

// Runs until a quit starts; the first look comes one `interval` after the call.
asio::awaitable<void> watch_runtime_requests(Host host, std::chrono::steady_clock::duration interval,
                                             RequestWatchHooks hooks);

}  // namespace duvovu
