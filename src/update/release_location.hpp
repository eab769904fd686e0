#pragma once
// Addresses under the release location: the manifest's, and the check that
// an offered installer lies beside it.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// `reference` resolved against `base` as a browser would (RFC 3986).
Result<std::string> resolve_reference(std::string_view base, std::string_view reference);

// The location resolved against "latest.json"; only https is accepted.
// Fails with "Invalid release hosting".
Result<std::string> manifest_address(std::string_view location);

// The installer's file name (the last path segment as written, percent-
// encoding included), once its address has proved to be exactly that name
// resolved against the location: same scheme, host, port and folder, no
// query, no fragment, and a name that no decoding turns into a dot segment or
// a separator. Fails with "Invalid update artifact" or "The update
// artifact is outside the configured release location".
Result<std::string> artifact_file_name(std::string_view download_url, std::string_view location);

}  // namespace duvovu
