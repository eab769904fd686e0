// Finds the page view module beside the executable, holds it open from the
// start, and loads that very file when the window first needs its page.
//
// A host can run for days in the tray. If its installation is replaced
// meanwhile (an update, a package upgrade), the file beside the executable is
// another build's module, made for another program; loading it would mix two
// builds in one process. So the module is opened once, at start, and checked
// for the stamp of this build; the load later goes through that descriptor
// (/proc/self/fd/N), which still names the file that was checked, whatever
// now lies at the path.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/startup_trace.hpp"
#include "platform/process.hpp"
#include "shell/linux/page_view_linux.hpp"

#ifndef DUVOVU_PAGE_VIEW_BUILD
#error "DUVOVU_PAGE_VIEW_BUILD names this build (src/shell/linux/CMakeLists.txt)"
#endif

namespace duvovu::shell {
namespace {

// The stamp, with the terminating zero the module's copy has.
constexpr std::string_view kBuildStamp{DUVOVU_PAGE_VIEW_BUILD, sizeof DUVOVU_PAGE_VIEW_BUILD};

bool carries_build_stamp(int fd, std::size_t size) {
  void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) return false;
  const bool found = ::memmem(bytes, size, kBuildStamp.data(), kBuildStamp.size()) != nullptr;
  ::munmap(bytes, size);
  return found;
}

struct HeldModule {
  int fd;  // open for the life of the process
  std::string path;
};

Result<HeldModule> open_module() {
  auto executable = platform::own_executable();
  if (!executable) return fail("the program cannot find its own folder");
  const auto path = (executable->parent_path() / kPageViewModule).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    return fail("the web view module is missing: " + path);
  }
  if (!carries_build_stamp(fd, static_cast<std::size_t>(info.st_size))) {
    ::close(fd);
    return fail("the web view module " + path + " belongs to another build of Corvanta Duvovu; install it again");
  }
  return HeldModule{fd, path};
}

const Result<HeldModule>& held_module() {
  static const Result<HeldModule> held = open_module();
  return held;
}

Result<MakePageViewEntry> load_entry() {
  const auto& held = held_module();
  if (!held) return fail(held.error());
  trace_point("web view module loading");
  // Never unloaded: the toolkit keeps the module's classes for the rest of
  // the run. Bound lazily, as the loader binds the program's own libraries:
  // binding all of the web engine's symbols up front costs more than its start.
  const std::string checked = "/proc/self/fd/" + std::to_string(held->fd);
  void* module = dlopen(checked.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return fail("the web view module cannot be loaded: " + std::string(why != nullptr ? why : held->path));
  }
  auto* entry = reinterpret_cast<MakePageViewEntry>(dlsym(module, kMakePageViewSymbol));
  if (entry == nullptr) return fail("the web view module has no entry point");
  trace_point("web view module loaded");
  return entry;
}

}  // namespace

Status find_page_view_module() {
  const auto& held = held_module();
  if (!held) return fail(held.error());
  return {};
}

Result<std::unique_ptr<PageView>> make_page_view(wxWindow& parent, PageView::Events events) {
  static const Result<MakePageViewEntry> entry = load_entry();
  if (!entry) return fail(entry.error());
  return (*entry)(parent, std::move(events));
}

}  // namespace duvovu::shell
