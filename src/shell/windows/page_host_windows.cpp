#include "shell/windows/page_host_windows.hpp"

#include <shlwapi.h>

#include <utility>

#include "gateway/embedded_origin.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::shell::windows {
namespace {

using namespace webview2;
using platform::windows::to_wide;

std::wstring ascii_wide(std::string_view text) { return to_wide(text).value_or(std::wstring()); }

std::wstring header_block(const PageResponse& page) {
  std::string block;
  for (const auto& [name, value] : page_headers(page)) {
    if (!block.empty()) block += "\r\n";
    block.append(name).append(": ").append(value);
  }
  return ascii_wide(block);
}

ComPtr<IStream> body_stream(const std::string& body) {
  ComPtr<IStream> stream;
  if (!body.empty()) {
    stream.reset(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  }
  return stream;
}

}  // namespace

std::optional<std::string> page_path(std::string_view url) {
  if (!url.starts_with(kPageOriginPrefix)) return std::nullopt;
  std::string_view rest = url.substr(kPageOriginPrefix.size() - 1);  // keeps the leading "/"
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

PageHost::PageHost(Environment& environment, WebView& view, PageFiles files, Calls calls, Lost lost, PageHostLimits limits)
    : environment_(ComPtr<Environment>::share(&environment)),
      view_(ComPtr<WebView>::share(&view)),
      files_(std::move(files)),
      calls_(std::move(calls)),
      lost_(std::move(lost)),
      limits_(limits),
      self_(std::make_shared<PageHost*>(this)) {}

Result<std::unique_ptr<PageHost>> PageHost::attach(Environment& environment, WebView& view, PageFiles files,
                                                   Calls calls, Lost lost, PageHostLimits limits) {
  std::unique_ptr<PageHost> host(
      new PageHost(environment, view, std::move(files), std::move(calls), std::move(lost), limits));
  if (auto connected = host->connect(); !connected) return fail(connected.error());
  return host;
}

PageHost::~PageHost() {
  *self_ = nullptr;
  view_->remove_WebResourceRequested(resource_token_);
  view_->remove_WebMessageReceived(message_token_);
  view_->remove_NavigationStarting(navigation_token_);
  view_->remove_NewWindowRequested(new_window_token_);
  view_->remove_ProcessFailed(process_token_);
}

Status PageHost::connect() {
  const std::string failed = "The window's page could not be set up.";
  ComPtr<Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings) return fail(failed);
  // One local page: no developer tools, browser menus, status bar or host
  // objects; messages are its only channel.
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);

  // The handlers find us through `self`, which we clear when we go: the
  // runtime may hold a handler for a moment longer than we live.
  auto self = self_;
  auto on_resource = make_handler<WebResourceRequestedEventHandler, WebView*, WebResourceRequestedEventArgs*>(
      kIidWebResourceRequestedEventHandler, [self](WebView*, WebResourceRequestedEventArgs* args) {
        return *self != nullptr && args != nullptr ? (*self)->serve(*args) : S_OK;
      });
  auto on_message = make_handler<WebMessageReceivedEventHandler, WebView*, WebMessageReceivedEventArgs*>(
      kIidWebMessageReceivedEventHandler, [self](WebView*, WebMessageReceivedEventArgs* args) {
        return *self != nullptr && args != nullptr ? (*self)->receive(*args) : S_OK;
      });
  auto on_navigation = make_handler<NavigationStartingEventHandler, WebView*, NavigationStartingEventArgs*>(
      kIidNavigationStartingEventHandler, [self](WebView*, NavigationStartingEventArgs* args) {
        return *self != nullptr && args != nullptr ? (*self)->on_navigation(*args) : S_OK;
      });
  auto on_new_window = make_handler<NewWindowRequestedEventHandler, WebView*, NewWindowRequestedEventArgs*>(
      kIidNewWindowRequestedEventHandler, [](WebView*, NewWindowRequestedEventArgs* args) {
        // Handled with no window given: nothing opens, and window.open gets null.
        return args != nullptr ? args->put_Handled(TRUE) : S_OK;
      });
  auto on_process = make_handler<ProcessFailedEventHandler, WebView*, ProcessFailedEventArgs*>(
      kIidProcessFailedEventHandler, [self](WebView*, ProcessFailedEventArgs* args) {
        return *self != nullptr && args != nullptr ? (*self)->on_process_failed(*args) : S_OK;
      });

  if (FAILED(view_->AddWebResourceRequestedFilter(kPageFilter.data(), kAllResources)) ||
      FAILED(view_->add_WebResourceRequested(on_resource.get(), &resource_token_)) ||
      FAILED(view_->add_WebMessageReceived(on_message.get(), &message_token_)) ||
      FAILED(view_->add_NavigationStarting(on_navigation.get(), &navigation_token_)) ||
      FAILED(view_->add_NewWindowRequested(on_new_window.get(), &new_window_token_)) ||
      FAILED(view_->add_ProcessFailed(on_process.get(), &process_token_))) {
    return fail(failed);
  }

  // The page loads once its IPC script is in place for every document.
  auto on_script_added = make_handler<AddScriptCompletedHandler, HRESULT, LPCWSTR>(
      kIidAddScriptCompletedHandler, [self](HRESULT result, LPCWSTR) {
        if (*self == nullptr) return S_OK;
        PageHost& host = **self;
        if (FAILED(result) || FAILED(host.view_->Navigate(kPageAddress.data()))) {
          if (host.lost_) host.lost_();
        }
        return S_OK;
      });
  const std::wstring script = ascii_wide(ipc_script(kPageChannel, AnswerRoute::channel_message));
  if (FAILED(view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), on_script_added.get()))) return fail(failed);
  return {};
}

void PageHost::answer(std::uint64_t id, const Result<Json>& reply) {
  if (pending_.erase(id) == 0) return;
  post(id, reply);
}

void PageHost::post(std::uint64_t id, const Result<Json>& reply) {
  const std::wstring message = ascii_wide(answer_message(id, reply));
  view_->PostWebMessageAsJson(message.c_str());
}

void PageHost::settle_pending() {
  for (std::uint64_t id : std::exchange(pending_, {})) post(id, fail(std::string(kActionUnfinished)));
}

void PageHost::reload() {
  settle_pending();
  spoke_since_reload_ = false;
  view_->Reload();
}

HRESULT PageHost::serve(WebResourceRequestedEventArgs& args) {
  ComPtr<WebResourceRequest> request;
  if (FAILED(args.get_Request(request.put())) || !request) return S_OK;
  wchar_t* raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const auto uri = take_text(raw_uri);
  // Only the filter's own host arrives here; anything else is left alone.
  const auto path = uri ? page_path(*uri) : std::nullopt;
  if (!path) return S_OK;

  const PageResponse page = files_(*path);
  const auto stream = body_stream(page.body);
  const std::wstring reason = ascii_wide(page.reason);
  const std::wstring headers = header_block(page);
  ComPtr<WebResourceResponse> response;
  const HRESULT made =
      environment_->CreateWebResourceResponse(stream.get(), page.status, reason.c_str(), headers.c_str(), response.put());
  if (FAILED(made) || !response) return made;
  return args.put_Response(response.get());
}

HRESULT PageHost::receive(WebMessageReceivedEventArgs& args) {
  wchar_t* raw = nullptr;
  // A message that is not a string is none of ours: the IPC script posts text.
  if (FAILED(args.TryGetWebMessageAsString(&raw))) return S_OK;
  const auto text = take_text(raw);
  auto request = text ? parse_ipc_message(*text) : std::nullopt;
  if (!request) return S_OK;  // no id, nothing to answer
  // Whatever it says, the page is alive and responding.
  spoke_since_reload_ = true;
  unresponsive_since_.reset();
  reloaded_for_unresponsive_ = false;

  // The caller comes first, as in the gateway's own check.
  wchar_t* raw_source = nullptr;
  args.get_Source(&raw_source);
  const auto source = take_text(raw_source);
  if (!source || !page_path(*source)) {
    post(request->id, fail(std::string(gateway::kForeignOriginRefusal)));
    return S_OK;
  }
  if (!request->call) {
    post(request->id, fail(request->call.error()));
    return S_OK;
  }
  wchar_t* raw_current = nullptr;
  view_->get_Source(&raw_current);
  pending_.insert(request->id);
  calls_(PageCall{request->id, take_text(raw_current), std::move(*request->call)});
  return S_OK;
}

HRESULT PageHost::on_navigation(NavigationStartingEventArgs& args) {
  wchar_t* raw = nullptr;
  args.get_Uri(&raw);
  const auto uri = take_text(raw);
  if (!uri || !page_path(*uri)) return args.put_Cancel(TRUE);
  return S_OK;
}

HRESULT PageHost::on_process_failed(ProcessFailedEventArgs& args) {
  int kind = -1;
  args.get_ProcessFailedKind(&kind);
  switch (kind) {
    case kRenderProcessExited:
      if (spoke_since_reload_) {
        reload();
        return S_OK;
      }
      // The reloaded page died before it said anything: reloading again
      // would only repeat that.
      [[fallthrough]];
    case kBrowserProcessExited:
      settle_pending();
      if (lost_) lost_();
      return S_OK;
    case kRenderProcessUnresponsive: {
      const auto now = std::chrono::steady_clock::now();
      if (!unresponsive_since_) unresponsive_since_ = now;
      if (!reloaded_for_unresponsive_ && now - *unresponsive_since_ >= limits_.unresponsive_grace) {
        reloaded_for_unresponsive_ = true;
        reload();
      }
      return S_OK;
    }
    default:
      return S_OK;
  }
}

}  // namespace duvovu::shell::windows
