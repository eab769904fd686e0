#pragma once
// The release policy the agent hands over: the one version that may be
// installed and the artifacts it lists with their SHA-512 digests. The update
// check and the release tooling read it with these same two rules.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace duvovu {

// Whether the policy's `version` is a text equal, byte for byte, to `version`.
inline bool policy_names_version(const Json& policy, std::string_view version) {
  if (!policy.is_object()) return false;
  auto found = policy.find("version");
  return found != policy.end() && found->is_string() && found->get_ref<const std::string&>() == version;
}

// The digest the policy lists for `file_name`: the first `files` entry naming
// it decides, and it must carry a text `sha512`.
inline std::optional<std::string> authorized_digest(const Json& policy, std::string_view file_name) {
  if (!policy.is_object()) return std::nullopt;
  auto files = policy.find("files");
  if (files == policy.end() || !files->is_array()) return std::nullopt;
  for (const auto& entry : *files) {
    if (!entry.is_object()) continue;
    auto url = entry.find("url");
    if (url == entry.end() || !url->is_string() || url->get_ref<const std::string&>() != file_name) continue;
    auto digest = entry.find("sha512");
    if (digest == entry.end() || !digest->is_string()) return std::nullopt;
    return digest->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace duvovu
