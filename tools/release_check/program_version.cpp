/*
 * Finds the version resource in the raw bytes of a PE file and reads its numbers and strings,
 * without any Windows call. read_program_version goes from the DOS header to the PE headers,
 * collects the sections, walks three levels of resource directories and then parses the resource
 * as a tree of nodes. Three kinds of position occur: image addresses, which file_offset
 * translates, offsets from the resource root, and plain file offsets, which Bytes reads.
 * product_version builds on this and requires the string and the numbers to agree.
 */
#include "program_version.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/utf8.hpp"

namespace duvovu {
namespace {

constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

// Little-endian reads that give nothing when they would pass the end, so the parsing code can
// follow offsets taken from the file and test the result afterwards.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::optional<std::uint16_t> u16(std::size_t at) const {
    // Subtracts rather than computing at + 2, which could wrap round for a huge offset.
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    // The bytes 4D 5A give 0x5A4D.
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    auto low = u16(at), high = u16(at + 2);
    if (!low || !high) return std::nullopt;
    return static_cast<std::uint32_t>(*low) | static_cast<std::uint32_t>(*high) << 16;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

struct Section {
  std::uint32_t address, virtual_size, raw_size, raw_offset;
};

// The file offset of `size` bytes at the image address `rva`, inside one section.
std::optional<std::size_t> file_offset(const std::vector<Section>& sections, std::uint32_t rva, std::uint32_t size,
                                       std::size_t file_size) {
  for (const auto& section : sections) {
    // The first comparison keeps the unsigned subtraction from wrapping. The raw size is the limit
    // because image addresses beyond it have no bytes in the file.
    if (rva < section.address || rva - section.address >= section.raw_size) continue;
    // With a section at address 0x1000 whose data starts at 0x400 in the file, the address 0x1010
    // gives 0x410. The sums use 64 bits so that 32-bit values from the file cannot overflow them.
    const std::uint64_t start = std::uint64_t{section.raw_offset} + (rva - section.address);
    if (rva - section.address + std::uint64_t{size} > section.raw_size || start + size > file_size) return std::nullopt;
    return static_cast<std::size_t>(start);
  }
  return std::nullopt;
}

// The first entry of the resource directory at `directory` whose id is
// `id` (any id when empty): its offset from the resource root and whether it
// leads to another directory.
struct Entry {
  std::uint32_t offset;
  bool directory;
};
std::optional<Entry> find_entry(const Bytes& bytes, std::size_t root, std::size_t directory,
                                std::optional<std::uint32_t> id) {
  // The directory's 16-byte header ends with two counts, entries with names and entries with ids.
  // The 8-byte entries follow, the named ones included in the same run.
  auto named = bytes.u16(directory + 12), ids = bytes.u16(directory + 14);
  if (!named || !ids) return std::nullopt;
  for (std::size_t i = 0; i < std::size_t{*named} + *ids; ++i) {
    const std::size_t at = directory + 16 + i * 8;
    auto name = bytes.u32(at), target = bytes.u32(at + 4);
    if (!name || !target) return std::nullopt;
    // A set high bit marks an entry identified by a name, which can never match a numeric id.
    if (id && (*name & 0x80000000u || *name != *id)) continue;
    const std::uint32_t offset = *target & 0x7FFFFFFFu;
    if (root + offset >= bytes.size()) return std::nullopt;
    // The high bit of the target tells a subdirectory from a leaf; the lower 31 bits are the
    // offset from the resource root in both cases.
    return Entry{offset, (*target & 0x80000000u) != 0};
  }
  return std::nullopt;
}

// One node of the version resource: a length, a value and child nodes, each
// starting on a 4-byte boundary of the resource.
struct Node {
  std::u16string key;
  std::size_t value_at = 0, value_bytes = 0, children_at = 0, end = 0;
};

// Rounds up relative to `base`, the start of the resource, which need not lie on a 4-byte boundary
// of the file. With base 101, position 107 becomes 109.
std::size_t aligned(std::size_t at, std::size_t base) { return base + ((at - base + 3) & ~std::size_t{3}); }

// Reads three 16-bit fields (length, value length, type), then a zero-terminated UTF-16 key, the
// value and the children. For the key VS_VERSION_INFO at the start of the resource, the terminator
// is at 36, the value at 40, and with a 52-byte value the children start at 92.
std::optional<Node> node_at(const Bytes& bytes, std::size_t at, std::size_t limit, std::size_t base) {
  auto length = bytes.u16(at), value_length = bytes.u16(at + 2), type = bytes.u16(at + 4);
  // A node must hold its own header and stay inside `limit`, the end of its parent or of the
  // resource. The minimum of 6 also makes children() move forward with each node.
  if (!length || !value_length || !type || *length < 6 || at + *length > limit) return std::nullopt;
  Node node;
  node.end = at + *length;
  std::size_t p = at + 6;
  for (;; p += 2) {
    auto c = p + 2 <= node.end ? bytes.u16(p) : std::nullopt;
    // The node ended before its key was terminated.
    if (!c) return std::nullopt;
    if (*c == 0) break;
    node.key.push_back(static_cast<char16_t>(*c));
  }
  // Rounding up can pass the node's end, so the position is clamped; otherwise the subtraction
  // that limits the value's size would wrap.
  node.value_at = std::min(aligned(p + 2, base), node.end);
  // A text value's length counts UTF-16 units, a binary one's bytes.
  node.value_bytes = std::min<std::size_t>(*type == 1 ? std::size_t{*value_length} * 2 : *value_length,
                                           node.end - node.value_at);
  node.children_at = std::min(aligned(node.value_at + node.value_bytes, base), node.end);
  return node;
}

std::vector<Node> children(const Bytes& bytes, const Node& parent, std::size_t base) {
  std::vector<Node> found;
  // Fewer than 6 remaining bytes cannot hold a node and are ignored. A malformed child ends the
  // list, but the children read before it are kept.
  for (std::size_t at = parent.children_at; at + 6 <= parent.end;) {
    auto child = node_at(bytes, at, parent.end, base);
    if (!child) break;
    found.push_back(*child);
    at = aligned(child->end, base);
  }
  return found;
}

std::u16string text_at(const Bytes& bytes, std::size_t at, std::size_t size) {
  std::u16string text;
  // Stops at the first zero unit or at the end of the value, whichever comes first, so the
  // terminator never becomes part of the text.
  for (std::size_t p = at; p + 2 <= at + size; p += 2) {
    auto c = bytes.u16(p);
    if (!c || *c == 0) break;
    text.push_back(static_cast<char16_t>(*c));
  }
  return text;
}

}  // namespace

Result<ProgramVersion> read_program_version(std::span<const std::uint8_t> program) {
  const Bytes bytes(program);
  auto pe_at = bytes.u32(0x3C);
  // An empty optional differs from every number, so a file too short for these reads is refused
  // here as well.
  if (bytes.u16(0) != 0x5A4D || !pe_at || bytes.u32(*pe_at) != 0x00004550u) return fail("not a Windows program");
  const std::size_t coff = *pe_at + 4;
  auto section_count = bytes.u16(coff + 2), optional_size = bytes.u16(coff + 16);
  const std::size_t optional = coff + 20;
  auto magic = bytes.u16(optional);
  if (!section_count || !optional_size || !magic || (*magic != 0x10B && *magic != 0x20B))
    return fail("not a Windows program");
  // The data directories follow the optional header's fixed part, which is
  // longer in 64-bit programs; the resource table is the third.
  const std::size_t directories = optional + (*magic == 0x20B ? 112 : 96);
  // The number of data directories is the last field before the table. It must be at least 3 for
  // the resource entry, at index 2, to exist.
  auto directory_count = bytes.u32(directories - 4);
  auto resource_rva = bytes.u32(directories + 2 * 8), resource_size = bytes.u32(directories + 2 * 8 + 4);
  if (!directory_count || *directory_count < 3 || !resource_rva || !resource_size || *resource_rva == 0)
    return fail("the program has no resources");

  std::vector<Section> sections;
  // The section table starts where the optional header ends by its declared size, with 40 bytes
  // for each section.
  const std::size_t table = optional + *optional_size;
  for (std::size_t i = 0; i < *section_count; ++i) {
    const std::size_t at = table + i * 40;
    auto virtual_size = bytes.u32(at + 8), address = bytes.u32(at + 12), raw_size = bytes.u32(at + 16),
         raw_offset = bytes.u32(at + 20);
    if (!virtual_size || !address || !raw_size || !raw_offset) return fail("not a Windows program");
    sections.push_back({*address, *virtual_size, *raw_size, *raw_offset});
  }
  auto root = file_offset(sections, *resource_rva, 16, bytes.size());
  if (!root) return fail("the program's resources are outside its sections");

  // Type, then name, then language: the first version resource there is.
  auto type = find_entry(bytes, *root, *root, kVersionResourceType);
  if (!type || !type->directory) return fail("the program has no version resource");
  auto name = find_entry(bytes, *root, *root + type->offset, std::nullopt);
  if (!name || !name->directory) return fail("the program has no version resource");
  auto language = find_entry(bytes, *root, *root + name->offset, std::nullopt);
  if (!language || language->directory) return fail("the program has no version resource");
  // The leaf holds an image address, not an offset from the resource root, so it goes through the
  // sections again.
  auto data_rva = bytes.u32(*root + language->offset), data_size = bytes.u32(*root + language->offset + 4);
  auto data = data_rva && data_size ? file_offset(sections, *data_rva, *data_size, bytes.size()) : std::nullopt;
  if (!data) return fail("the program's version resource is outside its sections");

  const std::size_t base = *data;
  auto info = node_at(bytes, base, base + *data_size, base);
  // The product version occupies bytes 16 to 23 of the fixed info, so requiring 24 bytes is what
  // allows the two reads below to be dereferenced without a test.
  if (!info || info->key != u"VS_VERSION_INFO" || info->value_bytes < 24 ||
      bytes.u32(info->value_at) != kFixedInfoSignature)
    return fail("the program's version resource cannot be read");
  ProgramVersion version;
  const std::uint32_t high = *bytes.u32(info->value_at + 16), low = *bytes.u32(info->value_at + 20);
  version.fixed_product_version = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                                  std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
  for (const auto& block : children(bytes, *info, base)) {
    if (block.key != u"StringFileInfo") continue;
    const auto tables = children(bytes, block, base);
    // A resource without a string table is no failure here: the strings stay empty, and
    // product_version then reports the missing ProductVersion.
    if (tables.empty()) break;
    for (const auto& entry : children(bytes, tables.front(), base))
      version.strings[utf8::from_utf16_lossy(entry.key)] =
          utf8::from_utf16_lossy(text_at(bytes, entry.value_at, entry.value_bytes));
    break;
  }
  return version;
}

Result<std::string> product_version(std::span<const std::uint8_t> program, const std::string& label) {
  auto read = read_program_version(program);
  if (!read) return fail(label + ": " + read.error());
  const auto named = read->strings.find("ProductVersion");
  if (named == read->strings.end()) return fail(label + " names no ProductVersion");
  // "1.2.3" needs the numbers 1.2.3.0. A string with a suffix, such as "1.2.3-rc.1", can therefore
  // never agree.
  if (read->fixed_product_version != named->second + ".0")
    return fail(label + "'s version numbers (" + read->fixed_product_version + ") are not its ProductVersion " +
                named->second);
  return named->second;
}

}  // namespace duvovu
