#pragma once
// Sealed memory files: a copy that, once made, nobody can change, grow or
// shrink, so whoever reads it through its descriptor (a child process handed
// it, a later load of the module it holds) reads exactly what was copied.
// The update's installer and the page view module are held this way.
#include <cstddef>
#include <cstdint>
#include <span>

namespace duvovu::platform {

// What the copy is read for: as data, or as code loaded from it (a memory
// file code may run from, where the system makes that a choice).
enum class SealedUse { data, code };

// The copy's descriptor (close-on-exec), named `name` in /proc; -1 when the
// system cannot make one.
int sealed_copy(const char* name, std::span<const std::uint8_t> bytes, SealedUse use = SealedUse::data);
// The same for the first `size` bytes of the open file `fd`.
int sealed_copy(const char* name, int fd, std::size_t size, SealedUse use = SealedUse::data);

}  // namespace duvovu::platform
