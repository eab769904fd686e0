#pragma once
// The Windows package manager's manifest of a release, as scripts/release
// writes it: three YAML files (version, installer, default locale) in
// winget/<version>/ of the release folder. The release check reads back the
// fields that must match the setup program it sits beside.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// The locale the release's package text is written in.
inline constexpr std::string_view kPackageLocale = "en-US";

// The top-level and installer fields of one manifest file: "Key: value"
// lines, the value plain or a double-quoted (JSON-style) string. Nested
// fields are read as "Parent.Key" ("InstallerSwitches.Silent"); list items
// ("- Key: value") as their key. Fails when a key occurs twice (a second
// installer) or a quoted value cannot be read.
Result<std::map<std::string, std::string>> read_manifest_fields(std::string_view yaml);

struct PackageManifest {
  std::map<std::string, std::string> version, installer, locale;
};

// The three files of `folder` (winget/<version>/), all naming one package
// and one version.
Result<PackageManifest> read_package_manifest(const std::filesystem::path& folder);

}  // namespace duvovu
