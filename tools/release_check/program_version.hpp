#pragma once
// The version resource of a Windows program (PE file), read on any system:
// the fixed product version numbers and the strings of its first string
// table (ProductVersion, ProductName, CompanyName, ...). The release check
// compares them with what the release offers.
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "core/result.hpp"

namespace duvovu {

struct ProgramVersion {
  // VS_FIXEDFILEINFO's product version, as "MAJOR.MINOR.PATCH.BUILD".
  std::string fixed_product_version;
  // Name -> value, UTF-8.
  std::map<std::string, std::string> strings;
};

// Fails with the reason when the bytes are no PE file or hold no readable
// version resource.
Result<ProgramVersion> read_program_version(std::span<const std::uint8_t> program);

// The version the program says: its ProductVersion string, which must agree
// with the fixed product version numbers. `label` names the program in the
// reason.
Result<std::string> product_version(std::span<const std::uint8_t> program, const std::string& label);

}  // namespace duvovu
