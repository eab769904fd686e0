#include "app/request_notices.hpp"

#include "gateway/dialog_text.hpp"

namespace duvovu {
namespace {

// A text member as shown; missing or not a text shows as empty.
std::string shown(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return gateway::one_line_text(found->get_ref<const std::string&>());
}

// The name of the shared folder the request is about, if the status lists it.
std::string folder_name(const Json& record, const Json& status) {
  if (!record.is_object() || !status.is_object()) return {};
  const auto source_id = record.find("sourceId");
  const auto sources = status.find("sources");
  if (source_id == record.end() || sources == status.end() || !sources->is_array()) return {};
  for (const auto& source : *sources) {
    if (source.is_object() && source.value("id", Json()) == *source_id) return shown(source, "name");
  }
  return {};
}

bool waits_for_consent(const Json& record) { return record.value("approved", Json()) != Json(true); }

}  // namespace

RequestNotice request_notice(const Json& record, const Json& status) {
  const bool folder = record.is_object() && record.value("scope", Json()) == "folder";
  std::string who = shown(record, "runtimeName");
  if (who.empty()) who = "A runtime";
  if (const auto company = shown(record, "company"); !company.empty()) who += " from " + company;
  std::string where = folder_name(record, status);
  if (where.empty()) where = "a shared folder";

  if (folder) {
    return {"Runtime folder access request", who + " asks to list and read every shared file in " + where + "."};
  }
  std::string file = shown(record, "path");
  if (file.empty()) file = "a file";
  return {"Runtime file access request", who + " asks to read " + file + " in " + where + "."};
}

std::vector<RequestNotice> RequestNotices::take_new(const Json& status) {
  std::vector<RequestNotice> notices;
  if (!status.is_object()) return notices;
  const auto requests = status.find("runtimeRequests");
  if (requests == status.end() || !requests->is_array()) return notices;
  for (const auto& record : *requests) {
    if (!record.is_object()) continue;
    const auto id = record.find("id");
    if (id == record.end() || !id->is_string()) continue;
    // A request first seen approved is known to the person: access taken
    // back later is their own doing, and needs no notice.
    if (!seen_.insert(id->get<std::string>()).second || !waits_for_consent(record)) continue;
    notices.push_back(request_notice(record, status));
  }
  return notices;
}

}  // namespace duvovu
