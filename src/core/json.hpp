#pragma once
// nlohmann::json keeps object members in a std::map, so every object we write
// has its members in ascending byte order of their names, nested ones included.
#include <nlohmann/json.hpp>

namespace duvovu {
using Json = nlohmann::json;
}
