#include "update/transfer/proxy_route.hpp"

namespace duvovu {

// Linux keeps no proxy setting of its own beyond the variables.
std::optional<ProxyRoute> system_proxy_route(const std::string& url, std::chrono::milliseconds) {
  return choose_proxy_route(url, proxy_variables(), {}, {});
}

}  // namespace duvovu
