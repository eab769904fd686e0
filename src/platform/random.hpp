#pragma once
// Random bytes from the operating system's cryptographic generator.
#include <cstdint>
#include <span>

namespace duvovu::platform {

// Fills `out`; false when the generator fails.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace duvovu::platform
