/*
 * Reads a release's package manifest into maps from field name to value, with a small line-based
 * reader that covers only the YAML shapes it needs. read_package_manifest finds the installer file
 * by its ending, derives the package identifier and the other two file names from it, and passes
 * each file's text through read_manifest_fields. It then requires the three files to agree on the
 * identifier and the version.
 */
#include "package_manifest.hpp"

#include <fstream>
#include <iterator>
#include <vector>

#include "core/json.hpp"

namespace duvovu {
namespace {

// The carriage return is dropped only at the end, where a file with CRLF line endings leaves it
// once the line is cut at '\n'.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

Result<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(file.filename().string() + " is missing");
  std::string text{std::istreambuf_iterator<char>(in), {}};
  if (!in && !in.eof()) return fail("cannot read " + file.filename().string());
  return text;
}

}  // namespace

Result<std::map<std::string, std::string>> read_manifest_fields(std::string_view yaml) {
  std::map<std::string, std::string> fields;
  // The keys that open a nested block, by indentation.
  std::vector<std::pair<std::size_t, std::string>> parents;
  while (!yaml.empty()) {
    const auto end = yaml.find('\n');
    std::string_view line = yaml.substr(0, end);
    yaml = end == std::string_view::npos ? std::string_view() : yaml.substr(end + 1);
    if (trimmed(line).empty() || trimmed(line).front() == '#') continue;

    // Cannot be npos, since blank lines were skipped above.
    std::size_t indent = line.find_first_not_of(' ');
    std::string_view content = line.substr(indent);
    if (content.starts_with("- ")) {
      content.remove_prefix(2);
      // The key of "- Key: value" counts as standing two columns further in, level with the item's
      // following keys.
      indent += 2;
    }
    while (!parents.empty() && parents.back().first >= indent) parents.pop_back();
    // The first colon separates, so a value such as an https address keeps its own colons.
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) continue;  // a plain list item
    std::string key(trimmed(content.substr(0, colon)));
    const std::string_view raw = trimmed(content.substr(colon + 1));
    // Installers and their items are read flat: there is one of each.
    std::string name;
    // For example, "Silent: /S" at indentation 4, below "InstallerSwitches:" at 2 and
    // "Installers:" at 0, becomes "InstallerSwitches.Silent". A next key at indentation 2 first
    // pops InstallerSwitches and is named without it.
    for (const auto& [level, parent] : parents)
      if (parent != "Installers") name += parent + ".";
    name += key;
    if (raw.empty()) {
      parents.emplace_back(indent, key);
      continue;
    }
    std::string value(raw);
    if (raw.front() == '"') {
      // Parsing without exceptions gives a discarded value on bad input, which is no string. Text
      // after the closing quote fails the same way.
      const Json parsed = Json::parse(raw, nullptr, false);
      if (!parsed.is_string()) return fail("the value of " + name + " cannot be read");
      value = parsed.get<std::string>();
    }
    if (!fields.emplace(name, std::move(value)).second) return fail(name + " is given more than once");
  }
  return fields;
}

Result<PackageManifest> read_package_manifest(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path installer_file;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".installer.yaml")) continue;
    if (!installer_file.empty()) return fail(folder.string() + " holds more than one installer manifest");
    installer_file = entry.path();
  }
  // A folder that cannot be opened sets `error` and runs the loop zero times, so both cases end
  // here.
  if (error || installer_file.empty()) return fail(folder.string() + " holds no installer manifest");
  const std::string file_name = installer_file.filename().string();
  const std::string identifier = file_name.substr(0, file_name.size() - std::string_view(".installer.yaml").size());

  PackageManifest manifest;
  const std::pair<std::string, std::map<std::string, std::string>*> files[] = {
      {identifier + ".yaml", &manifest.version},
      {file_name, &manifest.installer},
      {identifier + ".locale." + std::string(kPackageLocale) + ".yaml", &manifest.locale}};
  for (const auto& [name, fields] : files) {
    auto text = read_text(folder / name);
    if (!text) return fail(text.error());
    auto read = read_manifest_fields(*text);
    if (!read) return fail(name + ": " + read.error());
    // A missing field reads as an empty string and so does not match the identifier.
    if ((*read)["PackageIdentifier"] != identifier)
      return fail(name + " does not name the package " + identifier);
    *fields = std::move(*read);
  }
  // Runs after all three maps are filled. It compares the files only with each other;
  // check_package_manifest compares the version with the offered one.
  for (const auto& [name, fields] : files)
    if ((*fields)["PackageVersion"] != manifest.version["PackageVersion"])
      return fail(name + " names another version than " + identifier + ".yaml");
  return manifest;
}

}  // namespace duvovu
