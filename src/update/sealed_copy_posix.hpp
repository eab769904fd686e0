#pragma once
// A sealed memory file holding a copy of some bytes: once made, nobody can
// change, grow or shrink it, so a child process handed its descriptor reads
// exactly these bytes. Both the publisher check's tool and the installer
// start read the installer this way.
#include <cstdint>
#include <span>

namespace duvovu {

// The file's descriptor (close-on-exec), or -1 when it cannot be made.
int sealed_memory_copy(std::span<const std::uint8_t> bytes);

}  // namespace duvovu
