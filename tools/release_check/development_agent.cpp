#include "development_agent.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace duvovu {
namespace {

namespace fs = std::filesystem;

// Texts only the development agent carries: its name (in its comments and
// what it logs) and the variable that speeds up its simulated service, which
// survives minification as a property name.
constexpr std::string_view kIdentifyingStrings[] = {"development agent", "development browser host",
                                                     "DUVOVU_DEVAGENT_"};

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_script(const fs::path& file) {
  const auto extension = file.extension();
  return extension == ".cjs" || extension == ".js" || extension == ".mjs";
}

std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

Result<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  if (!in && !in.eof()) return fail("cannot read " + file.string());
  return text;
}

// Every regular file under `folder`, following links to folders and files.
// A folder met twice on the way (a link to a parent) is not entered again.
std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  std::vector<fs::path> seen;
  auto options = fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator(folder, options, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (it->is_directory(error)) {
      const auto real = fs::canonical(it->path(), error);
      if (error) break;
      bool again = false;
      for (const auto& folder_seen : seen) again = again || folder_seen == real;
      if (again) it.disable_recursion_pending();
      else seen.push_back(real);
    } else if (it->is_regular_file(error)) {
      files.push_back(it->path());
    }
  }
  return files;
}

// The share of `known`'s texts that `candidate` holds as well.
double share_held(const std::set<std::string>& known, const std::set<std::string>& candidate) {
  if (known.empty()) return 0;
  std::size_t held = 0;
  for (const auto& text : known) held += candidate.contains(text);
  return static_cast<double>(held) / static_cast<double>(known.size());
}

// A minifier renames, reflows and reorders code but keeps its texts: a
// minified copy of a module holds nearly all of them (the development
// agent's own modules share at most about a third with one another). A
// module with fewer is told only by its normalised text.
constexpr std::size_t kIdentifyingTexts = 12;
constexpr double kMinifiedShare = 0.85;

}  // namespace

std::vector<std::string> script_literals(std::string_view raw) {
  const std::string source = without_carriage_returns(raw);
  std::vector<std::string> literals;
  auto escaped = [](char c) {
    switch (c) {
      case 'n': return '\n';
      case 't': return '\t';
      case 'r': return '\r';
      default: return c;
    }
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      while (i < source.size() && source[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const auto end = source.find("*/", i + 2);
      i = end == std::string::npos ? source.size() : end + 1;
    } else if (c == '\'' || c == '"' || c == '`') {
      // A template's text parts count as texts of their own; what its
      // placeholders hold is skipped.
      std::string text;
      for (++i; i < source.size() && source[i] != c; ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
          text += escaped(source[++i]);
        } else if (c == '`' && source[i] == '$' && i + 1 < source.size() && source[i + 1] == '{') {
          if (!text.empty()) literals.push_back(std::move(text));
          text.clear();
          int depth = 0;
          for (++i; i < source.size(); ++i) {
            if (source[i] == '{') ++depth;
            if (source[i] == '}' && --depth == 0) break;
          }
        } else {
          text += source[i];
        }
      }
      if (!text.empty()) literals.push_back(std::move(text));
    }
  }
  return literals;
}

std::string normalised_script(std::string_view raw) {
  const std::string source = without_carriage_returns(raw);
  std::string out;
  bool pending_space = false;
  auto emit = [&](char c) {
    if (pending_space && !out.empty() && is_word(out.back()) && is_word(c)) out += ' ';
    pending_space = false;
    out += c;
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      while (i < source.size() && source[i] != '\n') ++i;
      pending_space = true;
    } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const auto end = source.find("*/", i + 2);
      i = end == std::string::npos ? source.size() : end + 1;
      pending_space = true;
    } else if (c == '\'' || c == '"' || c == '`') {
      emit(c);
      for (++i; i < source.size() && source[i] != c; ++i) {
        out += source[i];
        if (source[i] == '\\' && i + 1 < source.size()) out += source[++i];
      }
      if (i < source.size()) out += c;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\v') {
      pending_space = true;
    } else {
      emit(c);
    }
  }
  return out;
}

namespace {

// What a file is compared by: a script reduced to what runs, any other file
// with its line endings unified.
std::string comparable(const fs::path& file, std::string_view text) {
  return is_script(file) ? normalised_script(text) : without_carriage_returns(text);
}

}  // namespace

Status check_not_development_agent(const fs::path& sidecar, const fs::path& devagent) {
  // The development agent's files by what they hold once normalised, and its
  // modules by their texts in order.
  std::map<std::string, std::string> known;
  std::vector<std::pair<std::string, std::set<std::string>>> modules;
  for (const auto& file : files_under(devagent)) {
    auto text = read_text(file);
    if (!text) return fail(text.error());
    const auto relative = file.lexically_relative(devagent).generic_string();
    // Too little to tell one program from another.
    if (text->size() < 64) continue;
    if (is_script(file)) {
      const auto literals = script_literals(*text);
      std::set<std::string> texts(literals.begin(), literals.end());
      if (texts.size() >= kIdentifyingTexts) modules.emplace_back(relative, std::move(texts));
    }
    known.emplace(comparable(file, *text), relative);
  }
  if (known.empty()) return fail("the development agent's files are missing from " + devagent.string());

  const std::string shown = sidecar.string();
  auto marked = [](const std::string& text) {
    for (auto marker : kIdentifyingStrings)
      if (text.find(marker) != std::string::npos) return true;
    return false;
  };
  // The entry points first: the whole folder is the development agent when they are.
  for (const char* entry : {"agent.cjs", "browser-host.cjs"}) {
    if (!fs::is_regular_file(sidecar / entry)) continue;
    auto text = read_text(sidecar / entry);
    if (!text) return fail(text.error());
    const auto found = known.find(comparable(sidecar / entry, *text));
    if (marked(*text) || (found != known.end() && found->second == entry)) return fail(shown + " is the development agent");
  }
  const auto files = files_under(sidecar);
  std::vector<std::pair<fs::path, std::string>> scripts;
  for (const auto& file : files) {
    auto text = read_text(file);
    if (!text) return fail(text.error());
    const auto found = known.find(comparable(file, *text));
    if (found != known.end()) return fail(shown + " holds the development agent's " + found->second);
    if (!is_script(file)) continue;
    const auto literals = script_literals(*text);
    const std::set<std::string> texts(literals.begin(), literals.end());
    for (const auto& [relative, module_texts] : modules)
      if (share_held(module_texts, texts) >= kMinifiedShare)
        return fail(shown + " holds the development agent's " + relative);
    scripts.emplace_back(file, std::move(*text));
  }
  // Its code in another shape (a bundle, minified): its identifying strings.
  for (const auto& [file, text] : scripts)
    if (marked(text))
      return fail(shown + " holds the development agent's code in " + file.lexically_relative(sidecar).generic_string());
  return {};
}

}  // namespace duvovu
