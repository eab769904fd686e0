// The Windows desktop host as a person meets it: corvanta-duvovu.exe started
// from a throw-away installation whose bridge-node.exe is the scripted agent
// (or the bundled Node runtime with the development agent), with its real
// window under Wine (scripts/windows-test gives it a display).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_version.hpp"
#include "core/json.hpp"
#include "host_program.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/windows/tray_windows.hpp"
#include "shell/windows/webview2_loader_windows.hpp"
#include "stand_in_runtime.hpp"
#include "tray_balloon.hpp"
#include "webview2_stand_in.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

SIZE client_size(HWND window) {
  RECT rect{};
  ::GetClientRect(window, &rect);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

std::wstring text_of(HWND window) {
  wchar_t text[1024]{};
  ::GetWindowTextW(window, text, std::size(text));
  return text;
}

// Returns once the host's UI thread has taken a message sent to its window:
// by then it has made its window and gone on to its tray and message loop.
bool ui_thread_answers(HWND window) {
  DWORD_PTR answer = 0;
  return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer) != 0;
}

// The lines of the stand-in runtime's log; none while it was never loaded.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The system's light-or-dark setting for apps at dark while it lives; unset
// again afterwards, as a fresh Wine prefix has it (light).
class DarkApps {
 public:
  DarkApps() {
    const DWORD light = 0;
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &light, sizeof light), ERROR_SUCCESS);
  }
  ~DarkApps() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue); }
  DarkApps(const DarkApps&) = delete;
  DarkApps& operator=(const DarkApps&) = delete;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  static constexpr const wchar_t* kValue = L"AppsUseLightTheme";
};

// The session's end as Windows delivers it: the question, then (after
// `between`, if given) the end. Returns once the host has let the session end.
void end_session(HWND window, const std::function<void()>& between = {}) {
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 60000, &answer);
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the host refused the end of the session";
  if (between) between();
  ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_NORMAL, 60000, &answer);
}

TEST(WindowsHostProgram, IsAWindowsGuiProgram) {
  // The PE header: the optional header's subsystem field.
  std::ifstream file(DUVOVU_HOST_EXE, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x40u);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_LT(static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), bytes.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  // Windows gives a console only to console programs, even when the starter
  // asks for a new one; the program runs and ends with the session.
  HostLayout layout;
  auto host = start(layout.host(), {"--background"}, CREATE_NEW_CONSOLE);
  ASSERT_NE(wait_for_main_window(host), nullptr);
  end_session(main_window_of(host));
  EXPECT_EQ(host.exit_code(), 0u);
}

TEST(WindowsHost, WindowStartsShownAtItsSizeHidesOnCloseAndComesBackOnASecondLaunch) {
  HostLayout layout;
  auto host = start(layout.host(), {});
  HWND window = wait_for_main_window(host);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE; }));
  EXPECT_EQ(text_of(window), L"Corvanta Duvovu");
  const UINT dpi = ::GetDpiForWindow(window);
  auto scaled = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); };
  const SIZE inner = client_size(window);
  EXPECT_EQ(inner.cx, scaled(1040));
  EXPECT_EQ(inner.cy, scaled(790));

  // Made as small as can be, it keeps its minimum.
  ::SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE minimum = client_size(window);
  EXPECT_EQ(minimum.cx, scaled(650));
  EXPECT_EQ(minimum.cy, scaled(560));

  // Without a WebView2 runtime the window says what is needed.
  HWND message = ::FindWindowExW(window, nullptr, L"STATIC", nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(text_of(message), *platform::windows::to_wide(shell::webview2::kRuntimeMissing));

  // Closing hides; the host keeps running.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually([&] { return ::IsWindowVisible(window) == FALSE; }));
  EXPECT_EQ(::WaitForSingleObject(host.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A second launch, whatever its arguments, hands over and ends; the window
  // comes back, restored.
  auto second = start(layout.host(), {"--background"});
  EXPECT_EQ(second.exit_code(), 0u);
  EXPECT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE && !::IsIconic(window); }));
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(eventually([&] { return ::IsIconic(window) != FALSE; }));
  auto third = start(layout.host(), {});
  EXPECT_EQ(third.exit_code(), 0u);
  EXPECT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE && !::IsIconic(window); }));
  EXPECT_EQ(main_window_of(host), window) << "one window only";

  end_session(window);
  EXPECT_EQ(host.exit_code(), 0u);
}

TEST(WindowsHost, InTheBackgroundTheAgentStartsAndTheSessionsEndStopsItInOrder) {
  HostLayout layout;
  auto host = start(layout.host(), {"--background"});
  ASSERT_TRUE(eventually([&] { return layout.requests("initialize").size() == 1; }));
  HWND window = wait_for_main_window(host);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(::IsWindowVisible(window));

  const Json initialize = layout.requests("initialize").front();
  EXPECT_EQ(initialize["id"], 1);
  const Json& value = initialize["value"];
  ASSERT_TRUE(value.is_object());
  std::vector<std::string> members;
  for (const auto& [name, _] : value.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"directory", "key", "mode", "version"}));
  EXPECT_EQ(value["mode"], "personal");
  EXPECT_EQ(value["version"], "0.2.0");
  const std::string key = value["key"].get<std::string>();
  EXPECT_EQ(key.size(), 44u);
  EXPECT_TRUE(key.ends_with("="));
  const std::string directory = value["directory"].get<std::string>();
  EXPECT_TRUE(directory.ends_with("\\com.quenrich.corvanta.bridge")) << directory;
  EXPECT_EQ(directory.find('/'), std::string::npos) << directory;

  // Asked twice, as Windows may: one quit, the agent told once, and the
  // session let go only after that.
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 60000, &answer);
  end_session(window);
  EXPECT_EQ(layout.requests("shutdown").size(), 1u);
  EXPECT_EQ(host.exit_code(), 0u);
  EXPECT_EQ(layout.requests("shutdown").size(), 1u);
}

// The host's window for its UI queue (shell/windows/ui_wake_windows.cpp), a
// message-only window that goes first when the host's loop has ended.
bool ui_queue_window_exists(const Process& process) {
  for (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, L"CorvantaDuvovu.UiQueue", nullptr); window != nullptr;
       window = ::FindWindowExW(HWND_MESSAGE, window, L"CorvantaDuvovu.UiQueue", nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == process.id) return true;
  }
  return false;
}

// A quick quit is over before Windows sends the session's end, which then
// reaches the window while the host tears down (removing its tray icon waits
// on the shell, and takes a while under Wine): it is let through, and the
// host still ends.
TEST(WindowsHost, TheSessionsEndThatComesAfterTheQuitHasEndedTheLoopIsLetThrough) {
  HostLayout layout;
  auto host = start(layout.host(), {"--background"});
  ASSERT_TRUE(eventually([&] { return layout.requests("initialize").size() == 1; }));
  HWND window = wait_for_main_window(host);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(eventually([&] { return ui_queue_window_exists(host); }));

  // The end finds the window answering, or gone already; either way the host ends.
  end_session(window, [&] { EXPECT_TRUE(eventually([&] { return !ui_queue_window_exists(host); })); });
  EXPECT_EQ(host.exit_code(), 0u);
  EXPECT_EQ(layout.requests("shutdown").size(), 1u);
}

TEST(WindowsHost, InTheBackgroundTheWebViewIsMadeOnlyWhenTheWindowIsFirstShown) {
  using Lines = std::vector<std::string>;
  const std::string navigate = "navigate http://duvovu.localhost/index.html";
  // The page's paper (ui/theme.css), light and dark, as the web view's
  // background until the page draws: set before the page is asked for.
  const std::string light_paper = "background a=ff r=f6 g=fa b=f8";
  const std::string dark_paper = "background a=ff r=09 g=12 b=0f";
  struct Case {
    const char* what;
    bool runtime;              // the stand-in registered as the installed runtime
    bool serves;               // it hands out a web view rather than failing
    bool plain_controller;     // its controller takes no background colour
    bool dark_apps;            // the system's apps are set to dark
    std::string_view message;  // the native message at the first show, if any
    Lines log;                 // what the stand-in saw by then
  };
  const Case cases[] = {
      {"a runtime that gives a web view", true, true, false, false, {},
       {"loaded", "environment", "controller", light_paper, navigate}},
      {"the same with dark apps", true, true, false, true, {},
       {"loaded", "environment", "controller", dark_paper, navigate}},
      {"a runtime without a background colour", true, true, true, false, {},
       {"loaded", "environment", "controller", navigate}},
      // Tried four times, half a second, one and two seconds apart.
      {"a runtime that cannot start", true, false, false, false, shell::webview2::kRuntimeFailed,
       {"loaded", "environment", "environment", "environment", "environment"}},
      {"no runtime installed", false, false, false, false, shell::webview2::kRuntimeMissing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostLayout layout;
    const auto version_folder = install_stand_in(layout.root / "WebView2", "120.0.2210.91");
    const auto library_folder = shell::webview2::runtime_library_in(version_folder).parent_path();
    const auto log = library_folder / kStandInLog;
    if (c.serves) std::ofstream(library_folder / kStandInServes).put('\n');
    if (c.plain_controller) std::ofstream(library_folder / kStandInPlainController).put('\n');
    std::optional<RegisteredRuntime> registered;
    if (c.runtime) registered.emplace(version_folder.wstring());
    std::optional<DarkApps> dark;
    if (c.dark_apps) dark.emplace();

    auto host = start(layout.host(), {"--background"});
    ASSERT_TRUE(eventually([&] { return layout.requests("initialize").size() == 1; }));
    HWND window = wait_for_main_window(host);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui_thread_answers(window));
    EXPECT_EQ(lines_of(log), Lines{}) << "the runtime was loaded before the window was shown";
    EXPECT_EQ(::FindWindowExW(window, nullptr, L"STATIC", nullptr), nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));

    // A second launch shows the window: the web view is made now.
    EXPECT_EQ(start(layout.host(), {}).exit_code(), 0u);
    ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE; }));
    EXPECT_TRUE(eventually([&] { return lines_of(log) == c.log; })) << ::testing::PrintToString(lines_of(log));
    HWND message = nullptr;
    if (!c.message.empty()) eventually([&] { return (message = ::FindWindowExW(window, nullptr, L"STATIC", nullptr)); });
    if (c.message.empty()) {
      message = ::FindWindowExW(window, nullptr, L"STATIC", nullptr);
      EXPECT_EQ(message, nullptr);
    } else {
      ASSERT_NE(message, nullptr);
      EXPECT_EQ(text_of(message), *platform::windows::to_wide(c.message));
    }

    // Hidden and shown again, it keeps what it has: nothing is made twice.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) == FALSE; }));
    EXPECT_EQ(start(layout.host(), {}).exit_code(), 0u);
    ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE; }));
    ASSERT_TRUE(ui_thread_answers(window));
    EXPECT_EQ(lines_of(log), c.log);

    end_session(window);
    EXPECT_EQ(host.exit_code(), 0u) << "the agent had " << layout.requests("shutdown").size()
                                    << " shutdown requests; the window answers: " << ui_thread_answers(window);
  }
}

// The installation as a release lays it out: the bundled Node runtime runs
// the development agent behind the host, which answers "initialize" (having
// written its key marker, installation marker and encrypted state into the
// storage folder) and is ended in order by "--quit". An agent start that
// failed would have shown the window ("--quit" then says 3).
TEST(WindowsHost, RunsTheDevelopmentAgentOnTheBundledRuntime) {
  FreshStorage storage;
  HostLayout layout{HostLayout::DevelopmentAgent{}};
  auto host = start(layout.host(), {"--background"});
  auto agent = wait_for_child(host, L"bridge-node.exe");
  ASSERT_TRUE(agent) << "the host started no agent runtime";
  const auto written = [&] {
    for (const char* file : {"private/key", "settings/key", "private/state.bin"}) {
      if (!std::filesystem::is_regular_file(storage.folder() / file)) return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually(written)) << "the agent wrote no storage files";

  EXPECT_EQ(start(layout.host(), {"--quit"}).exit_code(), 0u) << "the window was shown";
  EXPECT_EQ(host.exit_code(), 0u);
  EXPECT_TRUE(agent->exit_code()) << "the agent outlived the host";
}

// The host's hidden tray window, once it exists.
HWND tray_window_of(const Process& process) {
  HWND found = nullptr;
  eventually([&] {
    for (HWND window = ::FindWindowExW(nullptr, nullptr, shell::windows::kTrayWindowClass, nullptr); window != nullptr;
         window = ::FindWindowExW(nullptr, window, shell::windows::kTrayWindowClass, nullptr)) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == process.id) found = window;
    }
    return found != nullptr;
  });
  return found;
}

// taskkill without /F, and installers through the Restart Manager, ask each
// of the program's top-level windows to close: that is a quit, in order.
TEST(WindowsHost, AskedToCloseByAnotherProgramItQuitsInOrder) {
  struct Case {
    const char* what;
    std::function<void(const Process&)> ask;
  };
  const Case cases[] = {
      {"WM_CLOSE to the tray's window", [](const Process& host) {
         ::PostMessageW(tray_window_of(host), WM_CLOSE, 0, 0);
       }},
      {"Wine's taskkill without /F", [](const Process& host) {
         wchar_t system[MAX_PATH]{};
         ::GetSystemDirectoryW(system, MAX_PATH);
         auto taskkill = start(std::filesystem::path(system) / L"taskkill.exe", {"/PID", std::to_string(host.id)});
         EXPECT_EQ(taskkill.exit_code(), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostLayout layout;
    auto host = start(layout.host(), {"--background"});
    ASSERT_TRUE(eventually([&] { return layout.requests("initialize").size() == 1; }));
    ASSERT_NE(tray_window_of(host), nullptr);
    c.ask(host);
    EXPECT_EQ(host.exit_code(), 0u);
    EXPECT_EQ(layout.requests("shutdown").size(), 1u);
  }
}

// Runtime requests told while the window is out of sight, by the host that
// looks every second: its agent lists a folder request and, from its seventh
// status answer on, a file request as well. Wine's tray shows a balloon about
// two seconds after it was asked for, and one asked for meanwhile takes its
// place; the file request comes late enough for the first balloon to show.
TEST(WindowsHost, TellsNewRequestsAsTheTraysBalloonOnlyWhileTheWindowIsOutOfSight) {
  const Json sources = Json::array({{{"id", "s1"}, {"name", "Accounts"}}});
  const Json folder = {{"id", "rr-a"}, {"scope", "folder"}, {"sourceId", "s1"}, {"approved", false},
                       {"runtimeName", "Month-end Close Assistant"}, {"company", "Lindqvist & Co."}};
  const Json file = {{"id", "rr-b"}, {"scope", "file"}, {"sourceId", "s1"}, {"approved", false},
                     {"path", "M\u00e4rz/Rechnung.pdf"}, {"runtimeName", "Invoice Reader"}, {"company", "Lindqvist & Co."}};
  const auto answer = [&](const Json& requests) {
    const Json status = {{"connected", true}, {"sources", sources}, {"runtimeRequests", requests}};
    return Json(R"({"id":{id},"result":)" + status.dump() + "}\n").dump();
  };
  std::string scenario = "echo\n";
  for (int i = 0; i < 6; ++i) scenario += "raw " + answer(Json::array({folder})) + "\n";
  HostLayout layout(scenario + "default raw " + answer(Json::array({folder, file})) + "\n", DUVOVU_SHORT_LIMITS_HOST_EXE);
  auto host = start(layout.host(), {"--background"});
  HWND window = wait_for_main_window(host);
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(eventually([] {
    return shown_balloon(L"Month-end Close Assistant from Lindqvist & Co. asks to list and read every shared file in "
                         L"Accounts.") != nullptr;
  }));
  ASSERT_TRUE(eventually([&] { return layout.requests("status").size() >= 2; }));

  // A click on the balloon, as Windows reports it, shows the window in front.
  ::PostMessageW(tray_window_of(host), shell::windows::kTrayCallbackMessage, 0,
                 MAKELPARAM(NIN_BALLOONUSERCLICK, shell::windows::kTrayIconId));
  ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) && ::GetForegroundWindow() == window; }));
  // In front, for several of its turns, it asks the agent nothing.
  const auto asked = layout.requests("status").size();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(layout.requests("status").size(), asked);

  // Out of sight again: the new request is told.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(eventually(
      [] { return shown_balloon(L"Invoice Reader from Lindqvist & Co. asks to read M\u00e4rz/Rechnung.pdf in Accounts.") != nullptr; }));

  end_session(window);
  EXPECT_EQ(host.exit_code(), 0u);
}

// "--quit", as setup programs use it: an ordered quit, and a status that says
// whether the window was shown when the host was asked (3) or not (0), so the
// next host can start the same way.
TEST(WindowsHost, QuitEndsTheHostInOrderAndSaysWhetherItsWindowWasShown) {
  for (const auto& [arguments, status] : {std::pair{std::vector<std::string>{}, 3u},
                                          std::pair{std::vector<std::string>{"--background"}, 0u}}) {
    HostLayout layout;
    auto host = start(layout.host(), arguments);
    ASSERT_TRUE(eventually([&] { return layout.requests("initialize").size() == 1; }));
    HWND window = wait_for_main_window(host);
    ASSERT_NE(window, nullptr);
    if (status == 3u) {
      ASSERT_TRUE(eventually([&] { return ::IsWindowVisible(window) != FALSE; }));
    }
    EXPECT_EQ(start(layout.host(), {"--quit"}).exit_code(), status);
    EXPECT_EQ(host.exit_code(), 0u);
    EXPECT_EQ(layout.requests("shutdown").size(), 1u);
    EXPECT_EQ(start(layout.host(), {"--quit"}).exit_code(), 2u) << "nothing runs any more";
  }
}

// What a launch that prints and ends wrote, and its exit code.
struct Printed {
  std::optional<DWORD> exit_code;
  std::string text;
};

// With a pipe as its standard output and error, as a script or a
// redirection hands it.
Printed run_with_pipe(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const Process process = start(program, arguments, 0, HandedStreams{write_end});
  ::CloseHandle(write_end);
  Printed printed;
  char buffer[4096];
  DWORD got = 0;
  while (process.handle != nullptr && ::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    printed.text.append(buffer, got);
  }
  ::CloseHandle(read_end);
  if (process.handle != nullptr) printed.exit_code = process.exit_code();
  return printed;
}

// Started from a console program that hands it no streams, as cmd.exe starts
// a GUI program: the text is in that console's screen buffer. Empty text when
// this process cannot have a console of its own to read back.
Printed run_from_console(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  Printed printed;
  ::FreeConsole();
  if (!::AllocConsole()) return printed;
  const Process process = start(program, arguments, 0, HandedStreams{});
  if (process.handle != nullptr) printed.exit_code = process.exit_code();
  HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen != INVALID_HANDLE_VALUE && ::GetConsoleScreenBufferInfo(screen, &info)) {
    // Each row of the buffer up to the cursor's, trailing spaces dropped.
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      ::ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), {0, row}, &read);
      line.resize(read);
      line.erase(line.find_last_not_of(L' ') + 1);
      if (row < info.dwCursorPosition.Y || !line.empty()) {
        printed.text += platform::windows::to_utf8(line).value_or("") + "\n";
      }
    }
  }
  if (screen != INVALID_HANDLE_VALUE) ::CloseHandle(screen);
  ::FreeConsole();
  return printed;
}

// --version and --help print and end at once, to a pipe they are handed
// (lines ending in CR LF, as Windows text does) and to the console of the
// program that started them; they start no host (no agent, no window).
TEST(WindowsHostProgram, VersionAndHelpPrintToTheStreamsOrConsoleTheyWereStartedWith) {
  const std::string version = "Corvanta Duvovu " + std::string(kVersion);
  const std::string usage = "Usage: corvanta-duvovu [--background | --quit | --help | --version]";
  HostLayout layout;
  for (const auto& [arguments, first_line] : {std::pair{std::vector<std::string>{"--version"}, version},
                                              std::pair{std::vector<std::string>{"--background", "--help"}, usage}}) {
    const auto piped = run_with_pipe(layout.host(), arguments);
    EXPECT_EQ(piped.exit_code, 0u) << arguments.back();
    EXPECT_EQ(piped.text.substr(0, first_line.size() + 2), first_line + "\r\n");
    if (arguments.back() == "--version") {
      EXPECT_EQ(piped.text, version + "\r\n");
    }

    const auto console = run_from_console(layout.host(), arguments);
    EXPECT_EQ(console.exit_code, 0u) << arguments.back();
    EXPECT_EQ(console.text.substr(0, first_line.size() + 1), first_line + "\n") << "in the console: " << console.text;
  }
  EXPECT_TRUE(layout.recorded().empty()) << "an agent was started";
}

}  // namespace
}  // namespace duvovu::testing
