// Folder selection: the system picker over the main window; the chosen folder
// goes to the agent as text.
#include "gateway/folder_selection.hpp"

#include <optional>
#include <string>

#include "agent/agent_request.hpp"
#include "core/path_text.hpp"
#include "core/url.hpp"
#include "gateway/status_document.hpp"

namespace duvovu::gateway {
namespace {

constexpr const char* kPickerTitle = "Choose a folder";
constexpr const char* kSelectionStopped = "Folder selection stopped";
constexpr const char* kChooseLocalFolder = "Choose a local folder";

// A file URL naming this computer ("file:///..." or "file://localhost/...")
// is a local folder; every other URL is not. libcurl refuses paths that
// decode to a NUL byte; a file URL with another host it refuses on Linux but
// keeps on Windows as a network share (file://server/share), whose path alone
// would name a folder on this computer's current drive. libcurl also reads
// "file:abc" (no "//") as the path "abc": a folder only relative to wherever
// the host runs, so only an absolute path counts ("/C:/..." on Windows).
std::optional<std::filesystem::path> local_folder(const std::string& url) {
  const auto parsed = Url::parse(url, Url::Schemes::any);
  if (!parsed || parsed->get(Url::Part::scheme) != "file") return std::nullopt;
  if (parsed->get(Url::Part::host)) return std::nullopt;
  auto decoded = parsed->get(Url::Part::decoded_path);
  if (!decoded) return std::nullopt;
  auto folder = file_url_path(std::move(*decoded));
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

asio::awaitable<Result<Json>> choose_folder(const Host& host, ShellServices& shell) {
  if (!shell.desktop.has_main_window()) co_return fail(kWindowUnavailable);
  FolderAnswer answer = co_await shell.desktop.pick_folder(kPickerTitle);

  std::filesystem::path folder;
  switch (answer.kind) {
    case FolderAnswer::Kind::stopped:
      co_return fail(kSelectionStopped);
    case FolderAnswer::Kind::cancelled: {
      Json document = co_await status_document(host, shell);
      document["folderPickerCancelled"] = true;
      co_return document;
    }
    case FolderAnswer::Kind::url: {
      auto local = local_folder(answer.url);
      if (!local) co_return fail(kChooseLocalFolder);
      folder = std::move(*local);
      break;
    }
    case FolderAnswer::Kind::local_path:
      folder = std::move(answer.path);
      break;
  }
  Json selection = Json::object();
  selection["path"] = path_text(folder);
  co_return co_await forward_then_status(host, shell, "selectFolder", std::move(selection));
}

}  // namespace duvovu::gateway
