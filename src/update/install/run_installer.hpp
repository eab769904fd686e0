#pragma once
// Running the verified installer, detached, from a new private folder: what
// runs is exactly the bytes that were verified, never a file that could have
// been swapped since (see start_installer_copy.hpp). Windows: an MSI package
// through msiexec /i, anything else (a setup program) directly. Linux: an
// executable installer, started directly.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// Runs the installer to its end: success when it ended with status 0. Our
// setup program ends this host before it ends itself, and the wait ends
// with the host (the installer runs on). The folder goes once the
// installer has ended.
asio::awaitable<Status> run_installer(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                        const std::filesystem::path& temp_root);

}  // namespace duvovu
