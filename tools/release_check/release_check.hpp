#pragma once
// Checks a release folder (the setup program, its .minisig, latest.json,
// release-policy.json and the package manager's manifest) the way an
// installed host will: the same manifest parser, artifact-location rule,
// policy rules, signature check, digest comparison and publisher check. A
// release that passes here is one every host built with `settings` installs,
// and, since the programs say the version the release offers, one that an
// updated host is not offered again.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/publisher/publisher_check.hpp"
#include "update/release_settings.hpp"

namespace duvovu {

// The manifest entry a Windows release carries.
inline constexpr std::string_view kWindowsPlatformKey = "windows-x86_64";

struct ReleaseCheck {
  std::filesystem::path folder;
  ReleaseSettings settings;  // the settings the hosts that should install it were built with
  std::string version;       // the version the release must offer; empty: any
  // The host program the setup program installs (its version resource must
  // name the offered version); empty: not checked.
  std::filesystem::path program;
  PublisherCheckOptions publisher;
};

// What a passed check found: the offered version and the setup program's file name.
struct CheckedRelease {
  std::string version;
  std::string file_name;
};

Result<CheckedRelease> check_release(const ReleaseCheck& check);

// `version` is a strict semantic version and, when `published_manifest` is
// given, newer than the version that manifest offers.
Status check_next_version(std::string_view version, const std::filesystem::path& published_manifest);

}  // namespace duvovu
