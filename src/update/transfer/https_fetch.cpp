#include "update/transfer/https_fetch.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "core/app_identity.hpp"

namespace duvovu {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Clock = std::chrono::steady_clock;

struct Sink {
  CURL* curl = nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint64_t limit = 0;
  bool too_large = false;
  bool out_of_memory = false;
  // Stall watch: when the last byte arrived, and how long a silence may last.
  std::chrono::milliseconds stall_limit{0};
  Clock::time_point last_progress{};
  curl_off_t received = 0;
  bool stalled = false;
};

// libcurl calls this often while bytes flow, and about once a second while
// none do.
int watch_progress(void* user, curl_off_t, curl_off_t now_received, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  const auto now = Clock::now();
  if (now_received != sink->received) {
    sink->received = now_received;
    sink->last_progress = now;
    return 0;
  }
  if (sink->stall_limit.count() > 0 && now - sink->last_progress >= sink->stall_limit) {
    sink->stalled = true;
    return 1;  // makes curl abort the transfer
  }
  return 0;
}

// Points the handle at the route's proxy. A proxy that asks who we are gets
// this user's own sign-in (Negotiate or NTLM), as the system's programs do.
bool use_route(CURL* curl, const ProxyRoute& route) {
  switch (route.kind) {
    case ProxyRoute::Kind::environment:
      return curl_easy_setopt(curl, CURLOPT_PROXY, static_cast<char*>(nullptr)) == CURLE_OK;
    case ProxyRoute::Kind::direct:
      return curl_easy_setopt(curl, CURLOPT_PROXY, "") == CURLE_OK;
    case ProxyRoute::Kind::through:
      if (curl_easy_setopt(curl, CURLOPT_PROXY, route.proxy.c_str()) != CURLE_OK) return false;
      // Builds without these schemes refuse them; the proxy then answers as it will.
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
      curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, ":");
      return true;
  }
  return false;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (sink->bytes.size() + length > sink->limit) {
    sink->too_large = true;
    return 0;  // makes curl abort the transfer
  }
  try {
    if (sink->bytes.capacity() == 0) {
      // Room for the announced length at once, rather than growing by copies.
      curl_off_t announced = -1;
      if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced > 0 && static_cast<std::uint64_t>(announced) <= sink->limit)
        sink->bytes.reserve(static_cast<std::size_t>(announced));
    }
    sink->bytes.insert(sink->bytes.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return 0;
  }
  return length;
}

// The TLS failures, whose detail says why a certificate or session was
// refused. Other details can quote a proxy setting, sign-in and all, so
// they are left out.
bool tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// The error code's text, and for a TLS failure libcurl's detail.
std::string failure_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (tls_failure(code) && detail[0] != '\0' && text != detail) text += std::string(" (") + detail + ")";
  return text;
}

}  // namespace

bool https_available() {
  static const bool available = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return available;
}

Result<std::vector<std::uint8_t>> fetch(const FetchRequest& request) {
  if (!https_available()) return fail("libcurl is unavailable");
  // libcurl's own account of a failure, such as why the TLS layer refused a
  // certificate, which the error code's text does not say. It outlives the handle.
  char detail[CURL_ERROR_SIZE] = {};
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return fail("libcurl is unavailable");
  CURL* curl = handle.get();

  const std::string accept_header = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));
  const std::string user_agent = std::string("Corvanta-Duvovu/") + std::string(kVersion);
  const std::string ca_bundle = request.ca_bundle.string();
  Sink sink;
  sink.curl = curl;
  sink.limit = request.max_bytes;
  sink.stall_limit = request.stall_limit;

  // Redirects are followed here, one hop at a time, so that each target is
  // judged before anything is asked of it.
  bool set = curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.protocols.c_str()) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes)) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watch_progress) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count())) ==
                 CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT)) == CURLE_OK;
  if (set && !ca_bundle.empty()) set = curl_easy_setopt(curl, CURLOPT_CAINFO, ca_bundle.c_str()) == CURLE_OK;
  if (!set) return fail("libcurl refused an option");

  const auto deadline = Clock::now() + request.timeout;
  std::string url = request.url;
  const auto time_left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
  for (int redirects = 0;; ++redirects) {
    if (time_left().count() <= 0) return fail("the transfer took too long");
    if (request.proxy_route) {
      // The route's lookup (a configuration script's fetch) spends the same time.
      auto route = request.proxy_route(url, time_left());
      if (!route) return fail("the proxy configuration script failed");
      if (!use_route(curl, *route)) return fail("libcurl refused an option");
    }
    const auto left = time_left();
    if (left.count() <= 0) return fail("the transfer took too long");
    if (curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK)
      return fail("libcurl refused an option");
    sink.bytes.clear();
    sink.received = 0;
    sink.last_progress = Clock::now();
    detail[0] = '\0';
    const CURLcode code = curl_easy_perform(curl);
    if (sink.out_of_memory) return fail("out of memory");
    if (sink.stalled) return fail("the transfer stalled");
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return fail("response exceeds its size limit");
    if (code != CURLE_OK) return fail(failure_text(code, detail));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) return std::move(sink.bytes);
    char* target = nullptr;
    const bool redirect = status >= 300 && status <= 399 &&
                          curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr;
    if (!redirect) return fail("HTTP status " + std::to_string(status));
    if (redirects == 10) return fail("too many redirects");
    url = target;
    if (!request.redirect_allowed || !request.redirect_allowed(url)) return fail("redirected outside the allowed places");
  }
}

}  // namespace duvovu
