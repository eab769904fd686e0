// Stands in for a publisher check's tool that never ends, and whose child
// would outlive it: it starts itself again as that child, writes the child's
// process id into the file DUVOVU_TOOL_CHILD_FILE names, and waits.
#include <windows.h>

#include <fstream>
#include <string>

int main() {
  if (std::string(::GetCommandLineA()).ends_with(" --child")) {
    ::Sleep(INFINITE);
    return 0;
  }
  wchar_t self[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 3;
  std::wstring command = L"\"" + std::wstring(self) + L"\" --child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &child))
    return 3;
  wchar_t file[MAX_PATH];
  if (::GetEnvironmentVariableW(L"DUVOVU_TOOL_CHILD_FILE", file, MAX_PATH) != 0) {
    std::ofstream(file) << child.dwProcessId;
  }
  ::Sleep(INFINITE);
  return 0;
}
