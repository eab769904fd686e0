// The artifact's name and location check (also what every redirect must
// pass). The first input line is the release location, the rest the download
// address; without a line feed the address is checked against a fixed
// location. An accepted address must be the location's folder followed by
// exactly the returned name, and that name must stay one plain file name
// however often a server decodes it.
#include "fuzz_input.hpp"
#include "update/release_location.hpp"
#include "update/update_texts.hpp"

namespace {

std::string decoded_once(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duvovu;
  const auto text = fuzz::as_text(data, size);
  const auto split = text.find('\n');
  const std::string_view location = split == std::string_view::npos ? "https://releases.example/duvovu/" : text.substr(0, split);
  const std::string_view address = split == std::string_view::npos ? text : text.substr(split + 1);
  (void)manifest_address(location);

  const auto name = artifact_file_name(address, location);
  if (!name) {
    const auto& error = name.error();
    if (error != text::kInvalidArtifact && error != text::kArtifactOutsideLocation) fuzz::broken("an unknown refusal");
    return 0;
  }
  if (!address.ends_with("/" + *name)) fuzz::broken("the name is not the address's last segment");
  if (name->find_first_of("?#") != std::string::npos) fuzz::broken("a query or fragment stayed in the name");
  const auto folder = address.substr(0, address.size() - name->size());
  if (auto same = artifact_file_name(std::string(folder) + *name, location); !same || *same != *name)
    fuzz::broken("the check is not stable");
  for (std::string current = *name;;) {
    if (current == "." || current == ".." || current.find_first_of("/\\") != std::string::npos)
      fuzz::broken("a name that decodes to a dot segment or separator was accepted");
    std::string next = decoded_once(current);
    if (next == current) break;
    current = std::move(next);
  }
  return 0;
}
