#include "engine/platform/page_snippet.hpp"

namespace zel {

std::string page_json(const Json& value) {
  // Compact JSON, invalid UTF-8 replaced, non-finite numbers as null (the library's own rule).
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // U+2028 and U+2029 can only sit inside strings of the JSON text; escape them there.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace detail {

std::string fill_page_snippet(std::string_view format, const std::vector<std::string>& values) {
  // The format was checked when it was compiled: every '%' starts "%s" or "%%".
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's' && next < values.size()) out += values[next++];
      if (format[i + 1] == '%') out += '%';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace detail

namespace page_snippets {

std::string storage_get(std::string_view key) {
  return page_snippet(
      "(function () { try { return window.localStorage.getItem(%s); } catch (e) { return null; } })()", key);
}

std::string storage_set(std::string_view key, std::string_view text) {
  return page_snippet(
      "(function () { try { window.localStorage.setItem(%s, %s); return true; } catch (e) { return false; } })()",
      key, text);
}

std::string storage_remove(std::string_view key) {
  return page_snippet(
      "(function () { try { window.localStorage.removeItem(%s); return true; } catch (e) { return false; } })()",
      key);
}

std::string custom_event(std::string_view name, std::string_view detail) {
  return page_snippet(
      "(function () { try { window.dispatchEvent(new CustomEvent(%s, { detail: %s })); return true; }"
      " catch (e) { return false; } })()",
      name, detail);
}

std::string query_value(std::string_view name) {
  return page_snippet(
      "(function () { try { return new URLSearchParams(window.location.search).get(%s); }"
      " catch (e) { return null; } })()",
      name);
}

}  // namespace page_snippets
}  // namespace zel
