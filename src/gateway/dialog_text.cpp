#include "gateway/dialog_text.hpp"

#include "core/utf8.hpp"

namespace duvovu::gateway {
namespace {

constexpr const char* kFolderTarget =
    "every shared file in the whole folder, now and as files are added or changed. Access is read-only: "
    "Duvovu never changes, moves or deletes your files";
constexpr const char* kSeparatePermission =
    "This permission is separate from sharing the folder's file list. You can take it back in Duvovu at any "
    "time.";
constexpr const char* kPostingPermitted = "Approved postings will be permitted after the configured live gates pass.";
constexpr const char* kPostingDisabled = "Posting stays disabled.";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

enum class Shown { as_is, space, dropped };

Shown classify(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return Shown::space;
  // LRE, RLE, PDF, LRO, RLO and LRI, RLI, FSI, PDI.
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) return Shown::dropped;
  return Shown::as_is;
}

// Length of the sequence a lead byte starts, for text already known to be UTF-8.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[k])); };
  static constexpr char32_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = byte(0) & kLeadMask[sequence.size()];
  for (std::size_t k = 1; k < sequence.size(); ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  return cp;
}

void drop_trailing_space(std::string& text) {
  if (!text.empty() && text.back() == ' ') text.pop_back();
}

// A member of the record as shown; missing or not a text shows as empty.
std::string shown_member(const Json& record, const char* name) {
  if (!record.is_object()) return {};
  const auto found = record.find(name);
  return found != record.end() && found->is_string() ? one_line_text(found->get_ref<const std::string&>())
                                                     : std::string();
}

}  // namespace

std::string one_line_text(std::string_view text) {
  const std::string valid = utf8::lossy(text);
  std::string shown;
  for (std::size_t i = 0; i < valid.size();) {
    const std::string_view sequence(valid.data() + i, sequence_length(static_cast<unsigned char>(valid[i])));
    i += sequence.size();
    const Shown kind = classify(decode(sequence));
    if (kind == Shown::dropped) continue;
    if (kind == Shown::space || sequence == " ") {
      if (!shown.empty() && shown.back() != ' ') shown += ' ';
    } else {
      shown += sequence;
    }
  }
  drop_trailing_space(shown);

  // Cut after the last code point that still leaves room for the ellipsis.
  std::size_t code_points = 0;
  for (std::size_t i = 0; i < shown.size(); i += sequence_length(static_cast<unsigned char>(shown[i]))) {
    if (++code_points == kLongestShownText) {
      if (i + sequence_length(static_cast<unsigned char>(shown[i])) == shown.size()) break;  // fits exactly
      shown.resize(i);
      drop_trailing_space(shown);
      return shown += kEllipsis;
    }
  }
  return shown;
}

ConfirmationText runtime_access_text(const Json& record) {
  const bool folder = record.is_object() && record.value("scope", Json()) == "folder";
  const std::string verb = folder ? "list and read" : "read";
  const std::string target = folder ? kFolderTarget : shown_member(record, "path");
  return {folder ? "Allow runtime folder access" : "Allow runtime file access",
          "Allow " + shown_member(record, "runtimeName") + " to " + verb + " " + target + "?\n" + "\n" +
              "Organization: " + shown_member(record, "company") + "\n" +
              "Target identity: " + shown_member(record, "runtimeId") + "\n" + "\n" + kSeparatePermission};
}

std::string cadrel_live_access_message(std::string_view company_name, std::string_view company_guid,
                                       bool writes_enabled) {
  return "Enable local Tally access for " + one_line_text(company_name) + " (" + one_line_text(company_guid) +
         ")? " + (writes_enabled ? kPostingPermitted : kPostingDisabled) +
         " Separate installation authorization is required.";
}

}  // namespace duvovu::gateway
