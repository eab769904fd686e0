#pragma once
// What the gateway needs from the desktop shell and the rest of the host,
// as interfaces, so the gateway itself knows no GUI toolkit.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/startup_registration.hpp"

namespace duvovu::gateway {

// The window that made a call: its label and an opaque handle the shell
// understands (0 when there is none).
struct Caller {
  std::string label;
  std::uintptr_t window = 0;
};

enum class DialogAnswer { ok, cancel, stopped };

enum class DialogParent { main_window, caller };

// A warning dialog with OK and Cancel. With DialogParent::caller the dialog is
// parented to the calling window when its native handle can be had, else it
// has no parent.
struct ConfirmRequest {
  std::string title;
  std::string message;
  DialogParent parent = DialogParent::main_window;
  Caller caller;
};

struct FolderAnswer {
  enum class Kind { stopped, cancelled, local_path, url };
  Kind kind = Kind::stopped;
  std::filesystem::path path;  // for local_path
  std::string url;             // for url
};

inline constexpr const char* kWindowUnavailable = "Duvovu window is unavailable";

// The calls the gateway makes into the desktop shell; each toolkit's shell
// answers them on its UI thread.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // The URL of the page the caller's window shows, asked of the UI thread;
  // nothing when it cannot be obtained.
  virtual asio::awaitable<std::optional<std::string>> page_url(const Caller& caller) = 0;

  // Whether the window labelled "main" exists (when not, a call that needs
  // it fails with kWindowUnavailable).
  virtual bool has_main_window() = 0;

  // Shows a confirmation on the UI thread; the answer arrives once.
  virtual asio::awaitable<DialogAnswer> confirm(ConfirmRequest request) = 0;

  // Opens the single-folder picker over the main window with this title.
  virtual asio::awaitable<FolderAnswer> pick_folder(std::string title) = 0;
};

// Everything a page call reaches outside the agent: the shell, and the parts
// of the host the application hands in.
struct ShellServices {
  DesktopShell& desktop;
  // Runs one update check to its end (returns at once if one is running).
  std::function<asio::awaitable<void>()> check_for_update;
  std::optional<std::filesystem::path> own_executable;
  platform::StartupRegistration* startup_registration;  // never null
};

}  // namespace duvovu::gateway
