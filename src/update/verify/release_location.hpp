#pragma once
// Addresses under the release location: the manifest's, and the check that
// an offered installer lies beside it.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// `reference` resolved against `base` as a browser would (RFC 3986).
Result<std::string> resolve_reference(std::string_view base, std::string_view reference);

// The release location's rule, one for the host and the release tooling: an
// https folder address (ending in "/") with a host, a port from 1 to 65535
// when one is written, no user information, no query or fragment, no dot
// segment or separator in any folder however often it is percent-decoded,
// and only the characters A-Z a-z 0-9 - . _ ~ : / % and an IPv6 host's
// brackets, so that the address reads the same to every server on the way
// and to the source the build generates from it. Fails with the reason.
Status check_release_location(std::string_view location);

// The location resolved against "latest.json", once it has passed
// check_release_location. Fails with "Invalid release hosting".
Result<std::string> manifest_address(std::string_view location);

// The installer's file name (the last path segment as written, percent-
// encoding included), once its address has proved to be exactly that name
// resolved against the location: same scheme, host, port and folder, no
// query, no fragment, and a name that no decoding turns into a dot segment or
// a separator. Fails with "Invalid update artifact" or "The update
// artifact is outside the configured release location".
Result<std::string> artifact_file_name(std::string_view download_url, std::string_view location);

}  // namespace duvovu
