// A stand-in setup program for the installer start: it writes its own path
// and its arguments, as UTF-8 JSON, to setup-record.json in the folder above
// its own (the folder the test gave as the temporary root), and ends: with
// the status written in setup-exit-status there, if there is one, else 0.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t own[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, std::size(own));
  if (length == 0 || length >= std::size(own)) return 3;
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return 4;
  nlohmann::json record = {{"program", utf8(own)}, {"arguments", nlohmann::json::array()}};
  for (int i = 1; i < count; ++i) record["arguments"].push_back(utf8(arguments[i]));
  ::LocalFree(arguments);
  const std::filesystem::path program(own);
  const auto target = program.parent_path().parent_path() / L"setup-record.json";
  const auto partial = target.wstring() + L".partial";
  {
    std::ofstream out(std::filesystem::path(partial), std::ios::binary);
    out << record.dump();
  }
  // Renamed into place, so the test never reads half a record.
  if (!::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 5;
  int status = 0;
  std::ifstream(program.parent_path().parent_path() / L"setup-exit-status") >> status;
  return status;
}
