// Finds the page view module beside the executable, copies it at start, and
// loads that very copy when the window first needs its page.
//
// A host can run for days in the tray. If its installation is replaced
// meanwhile (an update, a package upgrade), the file beside the executable is
// another build's module, made for another program; loading it would mix two
// builds in one process. A file renamed into place leaves the held file
// alone, but one overwritten in place changes the very bytes a held
// descriptor reads. So the module is read once, at start, into a sealed
// memory file that nobody can change, its stamp is checked there, and the
// load later goes through that copy (/proc/self/fd/N). Where the system
// refuses code from memory files, the module file itself is held instead and
// its stamp checked again just before the load.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/startup_trace.hpp"
#include "platform/linux/sealed_copy_linux.hpp"
#include "platform/process.hpp"
#include "shell/linux/page_view_linux.hpp"

#ifndef DUVOVU_PAGE_VIEW_BUILD
#error "DUVOVU_PAGE_VIEW_BUILD names this build (src/shell/linux/CMakeLists.txt)"
#endif

namespace duvovu::shell {
namespace {

// The stamp, with the terminating zero the module's copy has.
constexpr std::string_view kBuildStamp{DUVOVU_PAGE_VIEW_BUILD, sizeof DUVOVU_PAGE_VIEW_BUILD};

bool carries_build_stamp(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return false;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) return false;
  const bool found = ::memmem(bytes, size, kBuildStamp.data(), kBuildStamp.size()) != nullptr;
  ::munmap(bytes, size);
  return found;
}

struct HeldModule {
  int fd;  // open for the life of the process
  std::string path;
  bool sealed;  // fd is the sealed copy; otherwise the module file itself
};

Result<HeldModule> open_module() {
  auto executable = platform::own_executable();
  if (!executable) return fail("the program cannot find its own folder");
  const auto path = (executable->parent_path() / kPageViewModule).string();
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (file >= 0) ::close(file);
    return fail("the web view module is missing: " + path);
  }
  const int copy = platform::sealed_copy(kPageViewModule, file, static_cast<std::size_t>(info.st_size),
                                         platform::SealedUse::code);
  const bool sealed = copy >= 0;
  if (sealed) ::close(file);
  const int fd = sealed ? copy : file;
  if (!carries_build_stamp(fd)) {
    ::close(fd);
    return fail("the web view module " + path + " belongs to another build of Corvanta Duvovu; install it again");
  }
  return HeldModule{fd, path, sealed};
}

// How the module and the web engine's libraries it brings are bound. Each of
// their symbol references is looked up in themselves first (RTLD_DEEPBIND)
// instead of in every library the program already has before them: the web
// engine defines most of what it uses, and that long search for each of its
// symbols otherwise takes longer than the rest of the load. The program keeps
// no copies of its libraries' data for this (no copy relocations; see
// src/shell/linux/CMakeLists.txt). A preloaded library (LD_PRELOAD or
// /etc/ld.so.preload: another allocator, a debugging tool) must stay in front
// of them, and the address sanitizer refuses deep binding: both get the
// program's order.
int module_binding() {
  constexpr int kProgramOrder = RTLD_LAZY | RTLD_LOCAL;
#ifdef __SANITIZE_ADDRESS__
  return kProgramOrder;
#else
  const char* preload = std::getenv("LD_PRELOAD");
  struct stat system_preload {};
  const bool preloaded = (preload != nullptr && *preload != '\0') ||
                         (::stat("/etc/ld.so.preload", &system_preload) == 0 && system_preload.st_size > 0);
  return preloaded ? kProgramOrder : kProgramOrder | RTLD_DEEPBIND;
#endif
}

const Result<HeldModule>& held_module() {
  static const Result<HeldModule> held = open_module();
  return held;
}

Result<MakePageViewEntry> load_entry() {
  const auto& held = held_module();
  if (!held) return fail(held.error());
  // The held file may have been written over since the start.
  if (!held->sealed && !carries_build_stamp(held->fd))
    return fail("the web view module " + held->path + " belongs to another build of Corvanta Duvovu; install it again");
  trace_point("web view module loading");
  // Never unloaded: the toolkit keeps the module's classes for the rest of
  // the run. Bound lazily, as the loader binds the program's own libraries:
  // binding all of the web engine's symbols up front costs more than its start.
  const std::string checked = "/proc/self/fd/" + std::to_string(held->fd);
  void* module = dlopen(checked.c_str(), module_binding());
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
