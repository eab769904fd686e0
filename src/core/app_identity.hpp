#pragma once
// The product's fixed identity, compiled in.
#include <string_view>

#include "core/app_version.hpp"

namespace duvovu {

inline constexpr std::string_view kProductName = "Corvanta Duvovu";
inline constexpr std::string_view kIdentifier = "com.quenrich.corvanta.bridge";
inline constexpr std::string_view kCredentialUser = "duvuviv-ovur-o1";
inline constexpr std::string_view kRunMode = "personal";

}  // namespace duvovu
