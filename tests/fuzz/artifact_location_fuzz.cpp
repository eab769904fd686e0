// The artifact's name and location check (also what every redirect must
// pass). The first input line is the release location, the rest the download
// address; without a line feed the address is checked against a fixed
// location. An accepted address must be the location's folder followed by
// exactly the returned name, and that name must stay one plain file name
// however often a server decodes it.
#include <curl/curl.h>

#include "fuzz_input.hpp"
#include "update/update_texts.hpp"
#include "update/verify/release_location.hpp"

namespace {

// libcurl's decoder, not ours: the check is judged by another reading.
std::string decoded_once(std::string_view text) {
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
  if (decoded == nullptr) duvovu::fuzz::broken("out of memory");
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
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
