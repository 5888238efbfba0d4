#include "core/json.hpp"

#include "core/files.hpp"

namespace zel::json {

namespace {
// Far deeper than any of our formats nests. Copying, comparing and writing a value recurse once
// per level, so a file or packet nested thousands deep would otherwise overflow the stack.
constexpr int MAX_DEPTH = 128;

bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_DEPTH) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

std::optional<Json> parse(std::string_view text) {
  if (nested_too_deep(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> load_file(const std::filesystem::path& path) {
  auto text = files::read_text(path);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::optional<Json> load_object(const std::filesystem::path& path) {
  auto value = load_file(path);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

Json sorted_copy(const Json& value) {
  if (value.is_object()) {
    std::vector<std::pair<std::string, const Json*>> items;
    items.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(it.key(), &it.value());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [k, v] : items) out[k] = sorted_copy(*v);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& v : value) out.push_back(sorted_copy(v));
    return out;
  }
  return value;
}

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string dump_sorted(const Json& value, int indent) { return dump(sorted_copy(value), indent); }

const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &*it;
}

bool is_number(const Json& v) { return v.is_number() && !v.is_boolean(); }

double as_num(const Json& v, double def) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return def;
}

std::string as_str(const Json& v, std::string_view def) {
  if (v.is_string()) return v.get<std::string>();
  return std::string(def);
}

std::string text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return dump(v);
}

std::string get_str(const Json& obj, std::string_view key, std::string_view def) {
  const Json* v = find(obj, key);
  return v ? as_str(*v, def) : std::string(def);
}

double get_num(const Json& obj, std::string_view key, double def) {
  const Json* v = find(obj, key);
  return v ? as_num(*v, def) : def;
}

std::int64_t get_int(const Json& obj, std::string_view key, std::int64_t def) {
  const Json* v = find(obj, key);
  if (!v) return def;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(v->get<std::uint64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!(d == d) || d > 9.2e18 || d < -9.2e18) return def;
    return static_cast<std::int64_t>(d);
  }
  return def;
}

bool get_bool(const Json& obj, std::string_view key, bool def) {
  const Json* v = find(obj, key);
  return (v && v->is_boolean()) ? v->get<bool>() : def;
}

Json get_array(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return (v && v->is_array()) ? *v : Json::array();
}

Json get_object(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return (v && v->is_object()) ? *v : Json::object();
}

}  // namespace zel::json
