#pragma once
// Shared bits of the Windows suites.
#include <windows.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "test_layout.hpp"

namespace duvovu::testing {

// A path from UTF-8 text, as the stand-ins record paths.
inline std::filesystem::path from_utf8(std::string_view text) { return std::u8string(text.begin(), text.end()); }

// Everything a stream yields until its end.
inline asio::awaitable<std::string> read_to_end(platform::PipeStream& stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto [error, count] =
        co_await stream.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    text.append(buffer, count);
    if (error || count == 0) co_return text;
  }
}

}  // namespace duvovu::testing
