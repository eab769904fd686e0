#pragma once
// Failures travel as values: the fixed English sentence meant for the person.
#include <expected>
#include <string>

namespace duvovu {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace duvovu
