#pragma once
#include <cstdint>
#include <span>

#include "platform/pipe_stream.hpp"

namespace duvovu::platform {

// Writes all of `bytes` to the open `file` (Linux: a descriptor; Windows: a
// file handle) at its current position; false when the system refuses.
bool write_all(NativeHandle file, std::span<const std::uint8_t> bytes);

}  // namespace duvovu::platform
