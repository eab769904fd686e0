#pragma once
// The page's chooseFolder: the system picker, then the agent's selectFolder.
#include <asio/awaitable.hpp>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu::gateway {

asio::awaitable<Result<Json>> choose_folder(const Host& host, ShellServices& shell);

}  // namespace duvovu::gateway
