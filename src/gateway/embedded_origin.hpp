#pragma once
// The embedded-asset origin, the only one whose page may call the gateway.
#include <string_view>

namespace duvovu::gateway {

// Scheme "duvovu" (any host), or http with host exactly "duvovu.localhost".
inline constexpr std::string_view kAssetScheme = "duvovu";
inline constexpr std::string_view kAssetHost = "duvovu.localhost";
bool is_embedded_asset_url(std::string_view url);

// The caller check's refusal of a page outside that origin; a shell that
// refuses such a page before its call reaches the gateway uses it too.
inline constexpr std::string_view kForeignOriginRefusal = "Only the installed Duvovu window can perform this operation";

}  // namespace duvovu::gateway
