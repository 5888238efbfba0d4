/*
 * Turns JSON text into Json values, writes them back and reads members with defaults. Parsing runs
 * the one-pass reader over a DomBuilder, which hangs each value on the innermost open container;
 * load_file and load_object add file access and a type check. The sorted writer first rebuilds the
 * value with ordered keys, then uses the ordinary dump. The get_ functions share `find`, which
 * accepts a value of any type, so lookups on a non-object simply give the default.
 */
#include "core/json.hpp"

#include "core/files.hpp"
#include "core/json_reader.hpp"

namespace zel::json {

namespace {
// Far deeper than any of our formats nests. Copying, comparing and writing a value recurse once
// per level, so a file or packet nested thousands deep would otherwise overflow the stack.
constexpr std::size_t MAX_DEPTH = 128;

// Builds the document from the one-pass reader's values (the reader is much faster than the
// library's own parser and accepts the same texts), refusing nesting beyond MAX_DEPTH.
class DomBuilder final : public ValueSink {
 public:
  Json root;

  bool key(std::string& k) override {
    // Swapping avoids a copy; the reader clears its buffer before the next text, so the old key it
    // gets back does no harm.
    _key.swap(k);
    return true;
  }

 private:
  // A later member of the same name replaces an earlier one and keeps its place.
  Json* place(Json v) {
    if (_stack.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *_stack.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // Given {"a":1,"b":2,"a":3}, the second "a" finds the existing slot, and the result is
    // {"a":3,"b":2}.
    return &(top[_key] = std::move(v));
  }
  bool value(Json v) override {
    place(std::move(v));
    return true;
  }
  bool open(Json container) override {
    // Checked before pushing: 128 containers may be open at once and the 129th stops the reader,
    // which makes the parse fail.
    if (_stack.size() >= MAX_DEPTH) return false;
    _stack.push_back(place(std::move(container)));
    return true;
  }
  bool close() override {
    _stack.pop_back();
    return true;
  }

  // Path from the root to the innermost open container, empty outside any. The pointers stay valid
  // because only the last container grows: reallocating its elements moves closed children, never
  // one that is on the stack.
  std::vector<Json*> _stack;
  std::string _key;
};
}  // namespace

std::optional<Json> parse(std::string_view text) {
  DomBuilder builder;
  if (!read_text(text, builder)) return std::nullopt;
  // A member isn't moved implicitly on return, so without std::move the whole document would be
  // copied.
  return std::move(builder.root);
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
    // Pointers to the values, so that sorting moves no subtrees about.
    std::vector<std::pair<std::string, const Json*>> items;
    items.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(it.key(), &it.value());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    // Json keeps insertion order, so adding members in sorted order is what sorts the output:
    // {"b":1,"a":2} becomes {"a":2,"b":1}. Arrays below keep their order, and just their elements
    // are rebuilt.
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

// The pointer refers into `obj` and lasts only while that value lives unchanged. A member holding
// null is still found, unlike a missing one.
const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  return &*it;
}

bool is_number(const Json& v) { return v.is_number() && !v.is_boolean(); }

double as_num(const Json& v, double def) {
  if (v.is_number_float()) return v.get<double>();
  // Has to come before the integer test, which is true for unsigned values as well; read as
  // signed, 18446744073709551615 would turn into -1.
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
    // NaN is the one value unequal to itself. The limits lie just inside the 64-bit range, about
    // 9.22e18, since casting a real beyond it is undefined.
    if (!(d == d) || d > 9.2e18 || d < -9.2e18) return def;
    return static_cast<std::int64_t>(d);
  }
  return def;
}

bool get_bool(const Json& obj, std::string_view key, bool def) {
  const Json* v = find(obj, key);
  // No conversion: 1 or "true" gives the default.
  return (v && v->is_boolean()) ? v->get<bool>() : def;
}

Json get_array(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  // Returns a copy, so changing the result leaves `obj` as it was; get_object does the same.
  return (v && v->is_array()) ? *v : Json::array();
}

Json get_object(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return (v && v->is_object()) ? *v : Json::object();
}

}  // namespace zel::json
