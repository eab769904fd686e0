// Random bytes on Windows.
//
// ProcessPrng (bcryptprimitives.dll) is the generator every other Windows
// API draws from; it cannot fail and needs no handle. The DLL is loaded from
// System32 only. Where it is missing (before Windows 10, and under Wine 8) the
// fallback is BCryptGenRandom with the system-preferred generator, which is
// documented for every supported Windows and reports its failures.
#include <windows.h>
// after windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "platform/random.hpp"

namespace duvovu::platform {

namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFunction load_process_prng() {
  HMODULE module = ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Kept loaded for the life of the process.
  FARPROC found = ::GetProcAddress(module, "ProcessPrng");
  // Through the generic function type, which GCC accepts for any cast.
  return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(found));
}

bool system_preferred_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    filled += chunk;
  }
  return true;
}

}  // namespace

bool random_bytes(std::span<std::uint8_t> out) {
  static const ProcessPrngFunction process_prng = load_process_prng();
  if (out.empty()) return true;
  if (process_prng != nullptr) return process_prng(out.data(), out.size()) != FALSE;
  return system_preferred_random(out);
}

}  // namespace duvovu::platform
