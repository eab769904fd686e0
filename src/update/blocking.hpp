#pragma once
// Kept while the remaining callers move to async_run(blocking_thread, ...).
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>
#include <type_traits>
#include <utility>

#include "core/async_run.hpp"

namespace duvovu {

template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> run_blocking(Work work) {
  return async_run(blocking_thread, std::move(work), asio::use_awaitable);
}

}  // namespace duvovu
