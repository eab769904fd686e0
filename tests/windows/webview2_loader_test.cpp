// The WebView2 loader under Wine, which has no WebView2 runtime: the error
// path, and a stand-in runtime library placed where each source the loader
// reads points (the variable, the policy, the stable and preview channels'
// registration for this user).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/windows/com_support_windows.hpp"
#include "shell/windows/webview2_loader_windows.hpp"
#include "stand_in_runtime.hpp"
#include "webview2_stand_in.hpp"

namespace duvovu::shell::webview2 {
namespace {

namespace fs = std::filesystem;
using testing::install_stand_in;
using testing::RegisteredRuntime;
using testing::RuntimePolicy;
using testing::RuntimeVariable;
using testing::StandInCall;

constexpr const char* kProgramName = "corvanta-duvovu.exe";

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

// A completion kept until the end of the run: the stand-in may hold it.
Completion& completion_for_case() {
  static std::vector<std::unique_ptr<Completion>> kept;
  return *kept.emplace_back(std::make_unique<Completion>());
}

TEST(WebView2Loader, WithoutARuntimeTheWindowGetsTheInstallText) {
  RegisteredRuntime::remove_all();
  TemporaryFolder app_folder;  // no WebView2Loader.dll in it
  Completion completion;
  // A variable and a policy that name folders without a runtime count for nothing.
  RuntimeVariable variable((app_folder.path() / "nothing-here").wstring());
  RuntimePolicy policy(L"*", (app_folder.path() / "nothing-here").wstring());

  auto found = find_runtime(app_folder.path() / kProgramName);
  EXPECT_FALSE(found);

  auto started = create_environment(app_folder.path() / kProgramName, app_folder.path() / "data",
                                    completion.handler.get());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), RuntimeFailure::missing);
  EXPECT_EQ(shown_text(started.error()), kRuntimeMissing);
  EXPECT_EQ(completion.calls, 0);
}

TEST(WebView2Loader, RegisteredRuntimesThatCannotServeCountAsMissing) {
  RegisteredRuntime::remove_all();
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
    auto found = find_runtime(root.path() / kProgramName);
    EXPECT_FALSE(found);
  }
}

// Each source with a stand-in where it points, and every later source with
// one as well: the earliest wins, and the runtime is told whether it is an
// installed one or a folder of its own.
TEST(WebView2Loader, FindsTheRuntimeWhereEachSourcePointsInOrder) {
  enum Source { variable, policy_by_name, policy_any, stable, beta, dev, canary };
  struct Case {
    const char* what;
    Source first;
    RuntimeSource source;
    int runtime_kind;
  };
  const Case cases[] = {
      {"the variable", variable, RuntimeSource::variable, 1},
      {"the policy for our program", policy_by_name, RuntimeSource::policy, 1},
      {"the policy for every program", policy_any, RuntimeSource::policy, 1},
      {"the stable runtime", stable, RuntimeSource::stable, 0},
      {"only the Beta channel", beta, RuntimeSource::preview, 0},
      {"only the Dev channel", dev, RuntimeSource::preview, 0},
      {"only the Canary channel", canary, RuntimeSource::preview, 0},
  };
  RegisteredRuntime::remove_all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder root;
    TemporaryFolder app_folder;
    const fs::path executable = app_folder.path() / kProgramName;
    const fs::path user_data = app_folder.path() / "data";
    // The variable and the policy name fixed-version folders, written with a
    // trailing separator or relative to the program's folder; another
    // program's policy is none of ours.
    std::optional<RuntimeVariable> by_variable;
    std::vector<std::unique_ptr<RuntimePolicy>> policies;
    std::vector<std::unique_ptr<RegisteredRuntime>> channels;
    fs::path expected;
    auto keep_first = [&](Source source, const fs::path& folder) {
      if (source == c.first) expected = folder;
    };
    policies.push_back(std::make_unique<RuntimePolicy>(L"other.exe", (root.path() / "missing").wstring()));
    if (c.first <= variable) {
      const fs::path folder = install_stand_in(root.path(), "Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64");
      by_variable.emplace(folder.wstring() + L"\\");
      keep_first(variable, folder);
    }
    if (c.first <= policy_by_name) {
      keep_first(policy_by_name, install_stand_in(app_folder.path() / "runtime", "fixed"));
      policies.push_back(std::make_unique<RuntimePolicy>(L"corvanta-duvovu.exe", L"runtime\\fixed"));
    }
    if (c.first <= policy_any) {
      const fs::path folder = install_stand_in(root.path(), "for-every-program");
      policies.push_back(std::make_unique<RuntimePolicy>(L"*", folder.wstring()));
      keep_first(policy_any, folder);
    }
    for (int channel = std::max(static_cast<int>(c.first), static_cast<int>(stable)); channel <= canary; ++channel) {
      const fs::path folder = install_stand_in(root.path() / std::to_string(channel), "120.0.2210.91");
      channels.push_back(std::make_unique<RegisteredRuntime>(folder.wstring(), kChannels[channel - stable]));
      keep_first(static_cast<Source>(channel), folder);
    }

    auto found = find_runtime(executable);
    ASSERT_TRUE(found);
    EXPECT_TRUE(fs::equivalent(found->library, runtime_library_in(expected))) << found->library.string();
    EXPECT_EQ(found->source, c.source);

    auto started = create_environment(executable, user_data, completion_for_case().handler.get());
    ASSERT_TRUE(started) << shown_text(started.error());
    const StandInCall call = call_seen_by(found->library);
    EXPECT_EQ(call.entry, StandInCall::runtime_export);
    EXPECT_TRUE(call.check_running_instance);
    EXPECT_EQ(call.runtime_kind, c.runtime_kind);
    EXPECT_EQ(std::wstring(call.user_data_folder), user_data.wstring());
    EXPECT_EQ(call.options, nullptr);
    EXPECT_NE(call.handler, nullptr);
  }
}

TEST(WebView2Loader, CallsTheRegisteredRuntimesExportWithTheDataFolder) {
  RegisteredRuntime::remove_all();
  TemporaryFolder root;
  TemporaryFolder app_folder;
  const fs::path version_folder = install_stand_in(root.path(), "120.0.2210.91");
  // The installer writes the folder with a trailing separator on some versions.
  RegisteredRuntime registered(version_folder.wstring() + L"\\");
  const fs::path user_data = app_folder.path() / "data";
  Completion completion;

  auto found = find_runtime(app_folder.path() / kProgramName);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->library.filename(), "EmbeddedBrowserWebView.dll");
  EXPECT_EQ(found->library.parent_path().filename(), "x64");

  auto started = create_environment(app_folder.path() / kProgramName, user_data, completion.handler.get());
  ASSERT_TRUE(started) << shown_text(started.error());

  const StandInCall call = call_seen_by(found->library);
  EXPECT_EQ(call.handler, completion.handler.get());
  EXPECT_EQ(completion.calls, 1);
  EXPECT_EQ(completion.result, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST(WebView2Loader, PrefersALoaderLibraryBesideTheProgramAndPassesOverABrokenOne) {
  RegisteredRuntime::remove_all();
  TemporaryFolder root;
  const fs::path version_folder = install_stand_in(root.path(), "120.0.2210.91");
  RegisteredRuntime registered(version_folder.wstring());
  {
    TemporaryFolder app_folder;
    const fs::path loader = app_folder.path() / "WebView2Loader.dll";
    fs::copy_file(stand_in_library(), loader);
    Completion completion;
    auto started = create_environment(app_folder.path() / kProgramName, app_folder.path() / "data",
                                      completion.handler.get());
    ASSERT_TRUE(started) << shown_text(started.error());
    const StandInCall call = call_seen_by(loader);
    EXPECT_EQ(call.entry, StandInCall::loader_export);
    EXPECT_FALSE(call.browser_folder_given);
    EXPECT_EQ(std::wstring(call.user_data_folder), (app_folder.path() / "data").wstring());
    EXPECT_EQ(completion.calls, 1);
  }
  {
    // Not a library at all: the search finds the installed runtime instead.
    TemporaryFolder app_folder;
    std::ofstream(app_folder.path() / "WebView2Loader.dll") << "not a library";
    Completion completion;
    auto started = create_environment(app_folder.path() / kProgramName, app_folder.path() / "data",
                                      completion.handler.get());
    ASSERT_TRUE(started) << shown_text(started.error());
    const StandInCall call = call_seen_by(runtime_library_in(version_folder));
    EXPECT_EQ(call.entry, StandInCall::runtime_export);
    EXPECT_EQ(completion.calls, 1);
  }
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
