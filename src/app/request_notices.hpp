#pragma once
// Which runtime access requests the person is told about while the window is
// out of sight, and in which words. A request is told once in a run of the
// host: a request still waiting after a restart is told again, since it still
// waits for the person. Names in the words come from the service, so each one
// is shown as one line, as in the confirmation dialog (gateway::one_line_text).
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace duvovu {

struct RequestNotice {
  std::string title;
  std::string body;
};

// The notice for one request record of the status's `runtimeRequests`; the
// status's `sources` give the name of the folder it is about.
RequestNotice request_notice(const Json& record, const Json& status);

class RequestNotices {
 public:
  // The notices for the agent's `status`: one for each request waiting for
  // consent (`approved` not true) whose `id` was not seen before, in the
  // status's order. A request seen approved is not told when its access is
  // taken back later. A record without a text `id` cannot be answered, and
  // is never told.
  std::vector<RequestNotice> take_new(const Json& status);

 private:
  std::set<std::string> seen_;
};

}  // namespace duvovu
