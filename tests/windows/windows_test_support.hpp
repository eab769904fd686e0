#pragma once
// Shared bits of the Windows suites.
#include <windows.h>

#include <asio/use_awaitable.hpp>
#include <string>

#include "core/within.hpp"
#include "platform/process.hpp"
#include "test_layout.hpp"

namespace duvovu::testing {

// Everything a stream yields until its end.
inline asio::awaitable<std::string> read_to_end(platform::PipeStream& stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto [error, count] =
        co_await stream.async_read_some(asio::buffer(buffer), kNoThrow);
    text.append(buffer, count);
    if (error || count == 0) co_return text;
  }
}

}  // namespace duvovu::testing
