// The host started as Chrome starts a native-messaging host on Windows:
// through cmd.exe ("/d /s /c"), with the extension origin and
// "--parent-window=<handle>", its standard input and output redirected by cmd
// from two named pipes of the browser's. The relay must take the origin, leave
// the rest, and give the script those pipes as they are.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "test_layout.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;

struct BrowserLaunch {
  std::string output;
  DWORD status = 0xFFFFFFFF;  // cmd.exe's
};

std::wstring wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// An installation of the host whose bridge-node.exe is `runtime` and whose
// browser host script is `scenario` (read by the scripted agent).
fs::path install_host(const fs::path& root, const fs::path& runtime, const std::string& scenario) {
  fs::create_directories(root / "sidecar");
  fs::copy_file(DUVOVU_HOST_EXE, root / "corvanta-duvovu.exe");
  fs::copy_file(runtime, root / "bridge-node.exe");
  std::ofstream(root / "sidecar" / "browser-host.cjs", std::ios::binary) << scenario;
  return root / "corvanta-duvovu.exe";
}

BrowserLaunch launch_as_browser(const fs::path& host, const std::string& input) {
  static int serial = 0;
  const std::wstring suffix = std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++serial);
  const std::wstring in_name = L"\\\\.\\pipe\\chrome.nativeMessaging.in." + suffix;
  const std::wstring out_name = L"\\\\.\\pipe\\chrome.nativeMessaging.out." + suffix;
  HANDLE to_host = ::CreateNamedPipeW(in_name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE, 1, 4096, 4096, 5000, nullptr);
  HANDLE from_host = ::CreateNamedPipeW(out_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE, 1, 4096, 4096, 5000, nullptr);
  EXPECT_NE(to_host, INVALID_HANDLE_VALUE);
  EXPECT_NE(from_host, INVALID_HANDLE_VALUE);

  wchar_t comspec[MAX_PATH] = L"C:\\windows\\system32\\cmd.exe";
  ::GetEnvironmentVariableW(L"COMSPEC", comspec, MAX_PATH);
  std::wstring command = std::wstring(comspec) + L" /d /s /c \"\"" + host.wstring() + L"\" " +
                         wide(DUVOVU_TEST_ORIGIN) + L" --parent-window=0\" < " + in_name + L" > " + out_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  const std::wstring directory = host.parent_path().wstring();
  BrowserLaunch result;
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &info)) {
    ADD_FAILURE() << "cmd.exe did not start: " << ::GetLastError();
    return result;
  }
  for (HANDLE pipe : {to_host, from_host}) {
    const bool connected = ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    EXPECT_TRUE(connected);
  }
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(to_host, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
  ::CloseHandle(to_host);
  char buffer[4096];
  for (DWORD got = 0; ::ReadFile(from_host, buffer, sizeof buffer, &got, nullptr) && got > 0;)
    result.output.append(buffer, got);
  ::CloseHandle(from_host);
  EXPECT_EQ(::WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  ::GetExitCodeProcess(info.hProcess, &result.status);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return result;
}

TEST(BrowserLaunch, RelayTakesTheOriginAndEndsWithTheScriptsStatus) {
  const auto dir = fresh_directory("browser-launch");
  const auto record = dir / "record.jsonl";
  const auto host = install_host(dir / "host", DUVOVU_SCRIPTED_AGENT, "record " + record.string() + "\necho\nexit 7\n");

  const auto launch = launch_as_browser(host, "{\"id\":1,\"method\":\"ping\",\"value\":\"\\r\\n\"}\n{\"id\":2}\n");

  EXPECT_EQ(launch.output, "{\"id\":1,\"result\":{\"method\":\"ping\",\"value\":\"\\r\\n\"}}\n");
  EXPECT_EQ(launch.status, 7u);
  std::ifstream in(record, std::ios::binary);
  std::string first;
  std::getline(in, first);
  const auto started = Json::parse(first, nullptr, false);
  ASSERT_TRUE(started.is_object()) << first;
  EXPECT_EQ(started["argv"], Json::array({(dir / "host" / "sidecar" / "browser-host.cjs").string(), DUVOVU_TEST_ORIGIN}));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(BrowserLaunch, ScriptGetsTheBrowsersPipesWithNoConsoleWindow) {
  const auto dir = fresh_directory("browser-launch-probe");
  const auto host = install_host(dir / "host", DUVOVU_WINDOWS_PROBE, "");

  const auto launch = launch_as_browser(host, "{\"id\":1}\n");

  EXPECT_EQ(launch.output,
            "{\"id\":1,\"result\":{\"console\":false,\"inJob\":false,\"stderr\":\"null\",\"stdin\":\"pipe\","
            "\"stdout\":\"pipe\"}}\n");
  EXPECT_EQ(launch.status, 0u);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace duvovu::testing
