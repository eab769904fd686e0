#pragma once
// The web view that shows the embedded page. It lives in a module of its own
// (kPageViewModule, beside the executable) that the host loads when the window
// first needs its page, so a host that only sits in the tray never maps the
// web engine's libraries. Only the module includes the web view's headers.
#include <wx/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "shell/linux/web_engine_linux.hpp"

namespace duvovu::shell {

inline constexpr const char* kPageViewModule = "libduvovu-page-view.so";

class PageView {
 public:
  struct Events {
    // A message the page posted.
    std::function<void(std::string message)> message;
    // The page finished loading, or failed to.
    std::function<void()> settled;
  };

  virtual ~PageView() = default;

  // The view's own window, a child of the window it was made in.
  virtual wxWindow& window() = 0;

  // The URL of the page the view shows now, if it has one.
  virtual std::optional<std::string> url() const = 0;

  // Runs a script in the page's main world.
  virtual void run_script(const std::string& script) = 0;
};

// Whether the page view module of this very build is installed beside the
// executable. The first call copies it into a sealed memory file and keeps
// that: the later load takes those bytes, even when the installation has been
// replaced or written over since.
Status find_page_view_module();

// Loads the module (once) and makes a view in `parent` that is loading the
// page.
Result<std::unique_ptr<PageView>> make_page_view(wxWindow& parent, PageView::Events events);

// The module's entry point, looked up by this name.
inline constexpr const char* kMakePageViewSymbol = "duvovu_make_page_view";
using MakePageViewEntry = Result<std::unique_ptr<PageView>> (*)(wxWindow& parent, PageView::Events events);

}  // namespace duvovu::shell
