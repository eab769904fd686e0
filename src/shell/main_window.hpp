#pragma once
// The one window, labelled "main": the embedded page in a web view, created
// hidden, never closed by the person (closing hides it).
#include <wx/frame.h>

#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

class wxWebView;
class wxWebViewEvent;
class wxCloseEvent;
class wxIconBundle;

namespace duvovu::shell {

inline constexpr const char* kMainWindowLabel = "main";

class MainWindow final : public wxFrame {
 public:
  // A message the page posted.
  using MessageHandler = std::function<void(std::string message)>;

  // Creates the window hidden and starts loading the page.
  static Result<MainWindow*> create(const wxIconBundle& icons, MessageHandler on_message);

  // Shows the window, restores it if minimized and gives it the focus; each
  // step is tried even when an earlier one did nothing.
  void bring_forward();

  // The URL of the page the web view shows now, if it has one.
  std::optional<std::string> page_url() const;

  // Runs a script in the page's main world.
  void run_in_page(const std::string& script);

 private:
  MainWindow();
  Status build(const wxIconBundle& icons, MessageHandler on_message);
  void on_close(wxCloseEvent& event);
  void on_navigating(wxWebViewEvent& event);

  wxWebView* web_view_ = nullptr;
  MessageHandler on_message_;
};

// The main window if it exists (UI thread only).
MainWindow* find_main_window();

}  // namespace duvovu::shell
