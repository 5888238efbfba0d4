/*
 * Turns settings text into an ordered list of sections and back, keeping the type of each value
 * through its spelling. parse() collects the lines in a local list and commits them through set()
 * only when the whole text is good; load() and save() wrap it with file access. Lookups go through
 * _find(), a linear search, so order in memory is order on disk. The typed getters fall back to
 * the caller's default instead of reporting an error.
 */
#include "core/config_file.hpp"

#include <charconv>
#include <cmath>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

// Stripping '\r' lets files with CRLF line ends parse too. A blank text gives an empty view.
std::string_view trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Undoes quote(). A bare quote inside the text or an unknown escape fails, and out may then hold a
// partial result.
bool parse_string(std::string_view v, std::string& out) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    char c = v[i];
    if (c == '"') return false;
    if (c == '\\') {
      // The backslash must have a character before the closing quote: in "a\" it sits at index 2
      // of 4, so 2 + 2 >= 4 rejects the text.
      if (i + 2 >= v.size()) return false;
      char e = v[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        default: return false;
      }
    } else {
      out += c;
    }
  }
  return true;
}

// The spelling alone picks the type: 5 is an integer, 5.0 and 1e3 are reals, "5" is a text.
// Unquoted words other than the listed ones fail.
std::optional<ConfigValue> parse_value(std::string_view v) {
  if (v.empty()) return std::nullopt;
  if (v.front() == '"') {
    std::string s;
    if (!parse_string(v, s)) return std::nullopt;
    return ConfigValue{s};
  }
  if (v == "true") return ConfigValue{true};
  if (v == "false") return ConfigValue{false};
  bool real = v.find_first_of(".eE") != std::string_view::npos || v == "inf" || v == "-inf" || v == "nan";
  if (!real) {
    std::int64_t i = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
    // The whole text must be consumed, so 12ms fails; an integer beyond 64 bits fails as well and
    // does not become a real.
    if (ec == std::errc() && p == v.data() + v.size()) return ConfigValue{i};
    return std::nullopt;
  }
  double d = 0;
  if (parse_double(v, d)) return ConfigValue{d};
  return std::nullopt;
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string format_value(const ConfigValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return quote(*s);
  if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  double d = std::get<double>(v);
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string out = shortest_text(d);
  // A whole real such as 3 is written 3.0; without the suffix parse_value() would read it back as
  // an integer and get() would return another type.
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

// Rejects characters that would end the key early, open a section or be trimmed away. Both parse()
// and set() apply it, so each stored key can be read back.
bool valid_key(std::string_view k) {
  // A key starting like a comment would be written but never read back.
  if (k.empty() || k.front() == ';' || k.front() == '#') return false;
  for (char c : k) {
    if (c == '=' || c == '[' || c == ']' || c == '\n' || c == '\r' || c == ' ' || c == '\t') return false;
  }
  return true;
}

}  // namespace

Status ConfigFile::parse(std::string_view text) {
  _sections.clear();
  // Lines gather here so that an error halfway leaves the object empty, not half filled.
  std::vector<Section> parsed;
  size_t line_no = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    ++line_no;
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == '[') {
      // "[]" is the section with an empty name, as to_text writes it.
      if (line.back() != ']' || line.size() < 2) return Status::failure(strf("linha %zu: seção inválida", line_no));
      parsed.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
    } else {
      // Only the first '=' splits the line, so a quoted value may contain more of them. A key
      // ahead of the first section header is an error.
      size_t eq = line.find('=');
      if (eq == std::string_view::npos || parsed.empty()) {
        return Status::failure(strf("linha %zu: esperado chave=valor dentro de uma seção", line_no));
      }
      std::string_view key = trim(line.substr(0, eq));
      auto value = parse_value(trim(line.substr(eq + 1)));
      if (!valid_key(key) || !value) return Status::failure(strf("linha %zu: valor inválido", line_no));
      auto& values = parsed.back().values;
      // A repeated key keeps its first position and takes the last value.
      bool replaced = false;
      for (auto& kv : values) {
        if (kv.first == key) {
          kv.second = *value;
          replaced = true;
        }
      }
      if (!replaced) values.emplace_back(std::string(key), *value);
    }
    if (end == text.size()) break;
  }
  // Sections named twice merge into the first.
  _sections.clear();
  for (auto& s : parsed) {
    // With [a] x=1, [b], [a] x=2 the result is [a] x=2 followed by [b].
    for (auto& kv : s.values) set(s.name, kv.first, kv.second);
    // A section without keys never reaches set(), so it is added here to survive the next save.
    if (!_find(s.name)) _sections.push_back({s.name, {}});
  }
  return Status::success();
}

Status ConfigFile::load(const std::filesystem::path& path) {
  _sections.clear();
  if (!files::exists(path)) return Status::success();
  auto text = files::read_text(path);
  if (!text) return Status::failure("não foi possível ler " + path.string());
  Status st = parse(*text);
  if (!st.ok) return Status::failure(path.string() + ": " + st.error);
  return st;
}

Status ConfigFile::save(const std::filesystem::path& path) const {
  // The file on disk is parsed again into a probe, whatever this object holds. If moving the
  // unreadable file aside fails, nothing is written and its content stays in place.
  if (files::exists(path)) {
    auto text = files::read_text(path);
    ConfigFile probe;
    if (!text || !probe.parse(*text).ok) {
      std::filesystem::path bad = path;
      bad += ".bad";
      Status moved = files::move(path, bad);
      if (!moved.ok) return moved;
    }
  }
  return files::write_atomic(path, to_text());
}

// Comment lines are not stored by parse(), so a load followed by a save drops them. A blank line
// separates sections.
std::string ConfigFile::to_text() const {
  std::string out;
  for (const auto& s : _sections) {
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const auto& [k, v] : s.values) out += k + '=' + format_value(v) + '\n';
  }
  return out;
}

// The pointer refers into _sections and is invalid once a section is added or erased.
ConfigFile::Section* ConfigFile::_find(std::string_view name) {
  for (auto& s : _sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const ConfigFile::Section* ConfigFile::_find(std::string_view name) const {
  for (const auto& s : _sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

bool ConfigFile::has_section(std::string_view section) const { return _find(section) != nullptr; }

bool ConfigFile::has(std::string_view section, std::string_view key) const { return get(section, key).has_value(); }

std::optional<ConfigValue> ConfigFile::get(std::string_view section, std::string_view key) const {
  const Section* s = _find(section);
  if (!s) return std::nullopt;
  for (const auto& kv : s->values) {
    if (kv.first == key) return kv.second;
  }
  return std::nullopt;
}

// A value of another type counts as absent: the getters do not convert, so an integer 5 yields def
// here.
std::string ConfigFile::get_str(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = get(section, key);
  if (v) {
    if (auto s = std::get_if<std::string>(&*v)) return *s;
  }
  return std::string(def);
}

bool ConfigFile::get_bool(std::string_view section, std::string_view key, bool def) const {
  auto v = get(section, key);
  if (v) {
    if (auto b = std::get_if<bool>(&*v)) return *b;
  }
  return def;
}

// A real is not rounded; 3.0 yields def.
std::int64_t ConfigFile::get_int(std::string_view section, std::string_view key, std::int64_t def) const {
  auto v = get(section, key);
  if (v) {
    if (auto i = std::get_if<std::int64_t>(&*v)) return *i;
  }
  return def;
}

double ConfigFile::get_num(std::string_view section, std::string_view key, double def) const {
  auto v = get(section, key);
  if (v) {
    if (auto d = std::get_if<double>(&*v)) return *d;
    // A setting written by hand as 12 instead of 12.0 still works where a real is expected.
    if (auto i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
  }
  return def;
}

void ConfigFile::set(std::string_view section, std::string_view key, ConfigValue value) {
  // An invalid key is ignored without a report to the caller.
  if (!valid_key(key)) return;
  Section* s = _find(section);
  if (!s) {
    _sections.push_back({std::string(section), {}});
    // Taken after push_back, which may have moved the sections.
    s = &_sections.back();
  }
  for (auto& kv : s->values) {
    if (kv.first == key) {
      kv.second = std::move(value);
      return;
    }
  }
  s->values.emplace_back(std::string(key), std::move(value));
}

// The section stays even when its last key goes, so has_section() remains true and its header is
// still written.
void ConfigFile::erase(std::string_view section, std::string_view key) {
  Section* s = _find(section);
  if (!s) return;
  std::erase_if(s->values, [&](const auto& kv) { return kv.first == key; });
}

void ConfigFile::erase_section(std::string_view section) {
  std::erase_if(_sections, [&](const Section& s) { return s.name == section; });
}

std::vector<std::string> ConfigFile::sections() const {
  std::vector<std::string> out;
  for (const auto& s : _sections) out.push_back(s.name);
  return out;
}

std::vector<std::string> ConfigFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = _find(section)) {
    for (const auto& kv : s->values) out.push_back(kv.first);
  }
  return out;
}

}  // namespace zel
