// Finds and loads the page view module with the dynamic loader.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "core/startup_trace.hpp"
#include "platform/process.hpp"
#include "shell/page_view.hpp"

namespace duvovu::shell {
namespace {

Result<std::filesystem::path> module_path() {
  auto executable = platform::own_executable();
  if (!executable) return fail("the program cannot find its own folder");
  auto path = executable->parent_path() / kPageViewModule;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return fail("the web view module is missing: " + path.string());
  return path;
}

Result<MakePageViewEntry> load_entry() {
  auto path = module_path();
  if (!path) return fail(path.error());
  trace_point("web view module loading");
  // Never unloaded: the toolkit keeps the module's classes for the rest of
  // the run. Bound lazily, as the loader binds the program's own libraries:
  // binding all of the web engine's symbols up front costs more than its start.
  void* module = dlopen(path->c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return fail("the web view module cannot be loaded: " + std::string(why != nullptr ? why : path->string()));
  }
  auto* entry = reinterpret_cast<MakePageViewEntry>(dlsym(module, kMakePageViewSymbol));
  if (entry == nullptr) return fail("the web view module has no entry point");
  trace_point("web view module loaded");
  return entry;
}

}  // namespace

Status find_page_view_module() {
  auto path = module_path();
  if (!path) return fail(path.error());
  return {};
}

Result<std::unique_ptr<PageView>> make_page_view(wxWindow& parent, PageView::Events events) {
  static const Result<MakePageViewEntry> entry = load_entry();
  if (!entry) return fail(entry.error());
  return (*entry)(parent, std::move(events));
}

}  // namespace duvovu::shell
