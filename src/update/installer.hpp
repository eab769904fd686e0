#pragma once
// Starting the verified installer, detached, from a new private folder: what
// runs is exactly the bytes that were verified, never a file that could have
// been swapped since (see installer_start.hpp). Windows: an MSI package
// through msiexec /i, anything else (a setup program) directly. Linux: an
// executable installer, started directly.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// On success the folder stays for the running installer; on failure it is removed.
asio::awaitable<Status> start_installer(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                        const std::filesystem::path& temp_root);

}  // namespace duvovu
