#pragma once
// Page snippets: JavaScript the game evaluates in the host page (PageBridge::eval), built so
// that no text from outside ever becomes code.
//
// page_snippet(format, values...) fills each "%s" of the format with the JSON text of the next
// value ("%%" is a literal "%"). The format is the code and must be a string literal: its
// placeholders are counted at compile time, and a count that does not match the values, or a
// "%" followed by anything else, does not compile. Values are texts (std::string,
// std::string_view, const char*), numbers, booleans, nullptr and JSON values; each is written
// as JSON with U+2028 and U+2029 escaped (older engines end a line there, even inside a
// string literal), invalid UTF-8 replaced by U+FFFD, and NaN and the infinities as null.
// Evaluated, a text value therefore gives back exactly the same text, whatever it holds.
//
//   page_snippet("window.localStorage.getItem(%s)", key)
//   page_snippet("typeof window.zelvoraServices?.presenceSnapshot")
//
// page_snippets:: builds the snippets of the bridge's own helpers (page storage, window events,
// the address's query); every one catches what the page throws and answers a plain value.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"

namespace zel {

// The JSON text of a value, as it goes into a snippet.
std::string page_json(const Json& value);

namespace detail {
// Not constexpr: a format that reaches one of these does not compile, and the compiler's
// message names the fault (no throw: the web build has exceptions off).
inline void page_snippet_percent_must_be_followed_by_s_or_percent() {}
inline void page_snippet_placeholder_count_differs_from_value_count() {}
}  // namespace detail

// A snippet format with N placeholders, checked when the program is compiled.
template <std::size_t N>
class PageSnippetFormat {
 public:
  template <std::size_t L>
  consteval PageSnippetFormat(const char (&format)[L]) : _text(format, L - 1) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < L; ++i) {
      if (format[i] != '%') continue;
      if (i + 2 < L && (format[i + 1] == 's' || format[i + 1] == '%')) {
        if (format[i + 1] == 's') ++count;
        ++i;
      } else {
        detail::page_snippet_percent_must_be_followed_by_s_or_percent();
      }
    }
    if (count != N) detail::page_snippet_placeholder_count_differs_from_value_count();
  }
  std::string_view text() const { return _text; }

 private:
  std::string_view _text;
};

namespace detail {
std::string fill_page_snippet(std::string_view format, const std::vector<std::string>& values);
}

template <class... V>
std::string page_snippet(std::type_identity_t<PageSnippetFormat<sizeof...(V)>> format, const V&... values) {
  return detail::fill_page_snippet(format.text(), {page_json(Json(values))...});
}

namespace page_snippets {

// window.localStorage: the stored text, or null when there is none or storage is unavailable.
std::string storage_get(std::string_view key);
// Stores the text under the key: true, or false when the page refused (storage full, off).
std::string storage_set(std::string_view key, std::string_view text);
// Removes the key: true, or false when storage is unavailable.
std::string storage_remove(std::string_view key);
// Dispatches window CustomEvent `name` whose detail is the text: true, or false when it failed.
std::string custom_event(std::string_view name, std::string_view detail);
// The value of query parameter `name` of the page's address (decoded, as URLSearchParams
// gives it; the first when repeated), or null when absent.
std::string query_value(std::string_view name);

}  // namespace page_snippets
}  // namespace zel
