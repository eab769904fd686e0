#pragma once
// The one window, labelled "main": the embedded page in a web view, created
// hidden, never closed by the person (closing hides it). The web view, and
// with it the web engine's libraries and processes, may wait until the window
// is first shown: a host that lives in the tray never pays for it.
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "shell/linux/page_view_linux.hpp"

class wxCloseEvent;
class wxIconBundle;

namespace duvovu::shell {

inline constexpr const char* kMainWindowLabel = "main";

class MainWindow final : public wxFrame {
 public:
  // A message the page posted.
  using MessageHandler = std::function<void(std::string message)>;

  // Creates the window hidden, without its web view: that waits for the
  // first show.
  static Result<MainWindow*> create(const wxIconBundle& icons, MessageHandler on_message);

  // Shows the window, restores it if minimized and gives it the focus; each
  // step is tried even when an earlier one did nothing. The first show of a
  // window without its web view makes the view and, with `wait_for_page`,
  // shows the window once the page has loaded (or kPageLoadWait has passed),
  // so it never opens blank.
  void bring_forward(bool wait_for_page = true);

  // Whether the web view exists yet.
  bool has_web_view() const { return page_ != nullptr; }

  // The URL of the page the web view shows now, if it has one.
  std::optional<std::string> page_url() const;

  // Runs a script in the page's main world.
  void run_in_page(const std::string& script);

 private:
  MainWindow();
  Status build(const wxIconBundle& icons, MessageHandler on_message);
  Status create_web_view();
  void show_in_front();
  void page_ready();
  void on_close(wxCloseEvent& event);

  std::unique_ptr<PageView> page_;
  MessageHandler on_message_;
  // A first show waiting for the page to load, and how long it waits at most.
  bool show_when_loaded_ = false;
  wxTimer load_wait_{this};
};

// The main window if it exists (UI thread only).
MainWindow* find_main_window();

}  // namespace duvovu::shell
