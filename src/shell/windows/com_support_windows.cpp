#include "shell/windows/com_support_windows.hpp"

#include <memory>

#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::shell::windows {

std::optional<std::string> take_text(wchar_t* text) {
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(text, &::CoTaskMemFree);
  if (text == nullptr) return std::nullopt;
  return platform::windows::to_utf8(text);
}

}  // namespace duvovu::shell::windows
