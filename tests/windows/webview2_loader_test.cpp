// The WebView2 loader under Wine, which has no WebView2 runtime: the error
// path, and a stand-in runtime library registered the way the Evergreen
// runtime registers itself (per user, under HKCU).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/windows/com_support.hpp"
#include "shell/windows/webview2_loader.hpp"
#include "stand_in_runtime.hpp"
#include "webview2_stand_in.hpp"

namespace duvovu::shell::webview2 {
namespace {

namespace fs = std::filesystem;
using testing::install_stand_in;
using testing::RegisteredRuntime;
using testing::StandInCall;

fs::path stand_in_library() { return fs::path(DUVOVU_WEBVIEW2_STAND_IN); }

// A fresh folder of its own, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    path_ = fs::temp_directory_path() / ("duvovu-webview2-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                         std::to_string(++count_));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int count_ = 0;
  fs::path path_;
};

// What the stand-in loaded from `library` recorded; the library is unloaded
// afterwards, so its folder can go.
StandInCall call_seen_by(const fs::path& library) {
  HMODULE module = ::GetModuleHandleW(library.c_str());
  if (module == nullptr) {
    ADD_FAILURE() << "the loader did not load " << library.string();
    return {};
  }
  auto seen = reinterpret_cast<testing::StandInCallFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, "duvovu_stand_in_call")));
  StandInCall call = seen != nullptr ? *seen() : StandInCall{};
  ::FreeLibrary(module);
  return call;
}

// Records what the environment-completed handler was given.
struct Completion {
  int calls = 0;
  HRESULT result = S_OK;
  windows::ComPtr<EnvironmentCompletedHandler> handler =
      windows::make_handler<EnvironmentCompletedHandler, HRESULT, Environment*>(
          kIidEnvironmentCompletedHandler, [this](HRESULT given, Environment*) {
            ++calls;
            result = given;
            return S_OK;
          });
};

TEST(WebView2Loader, WithoutARuntimeTheWindowGetsTheInstallText) {
  RegisteredRuntime::remove();
  TemporaryFolder app_folder;  // no WebView2Loader.dll in it
  Completion completion;

  auto library = installed_runtime_library();
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(), kRuntimeMissing);

  auto started = create_environment(app_folder.path(), app_folder.path() / "data", completion.handler.get());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), kRuntimeMissing);
  EXPECT_EQ(completion.calls, 0);
}

TEST(WebView2Loader, RegisteredRuntimesThatCannotServeCountAsMissing) {
  struct Case {
    const char* what;
    const char* version;
    bool install_library;
  };
  const Case cases[] = {
      {"older than the interfaces we use", "85.0.564.68", true},
      {"a folder not named for a version", "current", true},
      {"no library in the folder", "120.0.2210.91", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder root;
    const fs::path folder = c.install_library ? install_stand_in(root.path(), c.version) : root.path() / c.version;
    RegisteredRuntime registered(folder.wstring());
    auto library = installed_runtime_library();
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error(), kRuntimeMissing);
  }
}

TEST(WebView2Loader, CallsTheRegisteredRuntimesExportWithTheDataFolder) {
  TemporaryFolder root;
  TemporaryFolder app_folder;
  const fs::path version_folder = install_stand_in(root.path(), "120.0.2210.91");
  // The installer writes the folder with a trailing separator on some versions.
  RegisteredRuntime registered(version_folder.wstring() + L"\\");
  const fs::path user_data = app_folder.path() / "data";
  Completion completion;

  auto library = installed_runtime_library();
  ASSERT_TRUE(library) << library.error();
  EXPECT_TRUE(fs::equivalent(*library, runtime_library_in(version_folder)));
  EXPECT_EQ(library->filename(), "EmbeddedBrowserWebView.dll");
  EXPECT_EQ(library->parent_path().filename(), "x64");

  auto started = create_environment(app_folder.path(), user_data, completion.handler.get());
  ASSERT_TRUE(started) << started.error();

  const StandInCall call = call_seen_by(*library);
  EXPECT_EQ(call.entry, StandInCall::runtime_export);
  EXPECT_TRUE(call.check_running_instance);
  EXPECT_EQ(call.runtime_kind, 0);  // the installed Evergreen runtime
  EXPECT_EQ(std::wstring(call.user_data_folder), user_data.wstring());
  EXPECT_EQ(call.options, nullptr);
  EXPECT_EQ(call.handler, completion.handler.get());
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.result, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST(WebView2Loader, PrefersALoaderLibraryBesideTheProgram) {
  TemporaryFolder root;
  TemporaryFolder app_folder;
  RegisteredRuntime registered(install_stand_in(root.path(), "120.0.2210.91").wstring());
  const fs::path loader = app_folder.path() / "WebView2Loader.dll";
  fs::copy_file(stand_in_library(), loader);
  Completion completion;

  auto started = create_environment(app_folder.path(), app_folder.path() / "data", completion.handler.get());
  ASSERT_TRUE(started) << started.error();

  const StandInCall call = call_seen_by(loader);
  EXPECT_EQ(call.entry, StandInCall::loader_export);
  EXPECT_FALSE(call.browser_folder_given);
  EXPECT_EQ(std::wstring(call.user_data_folder), (app_folder.path() / "data").wstring());
  EXPECT_EQ(completion.calls, 1);
}

TEST(WebView2Loader, TheBrowserProfileLivesUnderLocalAppData) {
  auto folder = user_data_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->filename(), "WebView2");
  EXPECT_EQ(folder->parent_path().filename(), "com.quenrich.corvanta.bridge");
  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  EXPECT_TRUE(fs::path(local) == folder->parent_path().parent_path());
}

}  // namespace
}  // namespace duvovu::shell::webview2
