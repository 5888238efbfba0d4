// The one-pass reader, through json::parse (which builds documents from it), against the JSON
// library's own parser: for every text, well-formed, malformed or mutated at random, both accept
// or both refuse, and give the same value, number kinds included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/rng.hpp"

namespace zel {
namespace {

// The kind of every number, written out with the value, so 1 (unsigned) and 1.0 differ.
std::string typed_dump(const Json& v) {
  // Members are written in iteration order, so a difference in member order fails the comparison
  // as well. Keys go through json::dump to be escaped. The trailing commas are harmless because
  // the result is only compared, not parsed.
  if (v.is_object()) {
    std::string out = "{";
    for (auto it = v.begin(); it != v.end(); ++it) out += json::dump(Json(it.key())) + ":" + typed_dump(it.value()) + ",";
    return out + "}";
  }
  if (v.is_array()) {
    std::string out = "[";
    for (const Json& item : v) out += typed_dump(item) + ",";
    return out + "]";
  }
  // The unsigned test must come first, since is_number_integer is also true for unsigned values. A
  // value that is not a number gets no prefix.
  const char* kind = v.is_number_unsigned() ? "u" : v.is_number_integer() ? "i" : v.is_number_float() ? "f" : "";
  return kind + json::dump(v);
}

// The library's parser, with the same bound on nesting.
std::optional<Json> library_parse(std::string_view text) {
  int depth = 0;
  bool too_deep = false;
  auto bound = [&](int, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      // The 129th open level sets the flag, which is not cleared again. After that the short
      // circuit stops counting openings, so depth no longer means anything, but only the flag is
      // read at the end.
      too_deep = too_deep || ++depth > 128;
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
      --depth;
    }
    // Returning false would make the library drop that value and carry on, so the callback keeps
    // everything and leaves the verdict to too_deep.
    return true;
  };
  // With exceptions off, a syntax error comes back as a discarded value, which the next line turns
  // into an empty optional.
  Json value = Json::parse(text.begin(), text.end(), bound, /*allow_exceptions=*/false);
  if (value.is_discarded() || too_deep) return std::nullopt;
  return value;
}

void expect_same(const std::string& text) {
  const std::optional<Json> expected = library_parse(text);
  const std::optional<Json> parsed = json::parse(text);
  // A fatal assertion here leaves this function before the empty optional could be dereferenced
  // below, but it does not end the calling test.
  ASSERT_EQ(expected.has_value(), parsed.has_value()) << text;
  if (expected) {
    EXPECT_EQ(typed_dump(*expected), typed_dump(*parsed)) << text;
  }
}

TEST(JsonReader, AgreesWithTheParserOnEveryCase) {
  // The two groups carry no expected result; the library's verdict decides, so the 128-level text
  // at the end is accepted. The integer texts sit on both sides of the 64-bit limits:
  // 18446744073709551615 still fits unsigned, one more becomes a real. Texts with a zero byte need
  // an explicit length, or the string would end there.
  const std::vector<std::string> texts = {
      // Well-formed.
      R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})", "[]", "{}", " [ ] ", "0", "-0", "\"x\"",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "1.5", "-1e3", "1E+2", "2.2250738585072014e-308", "4.9e-324", "1e-400", "0.30000000000000004",
      "123456789012345678901234567890", R"("\" \\ \/ \b \f \n \r \t")", R"("\u00e9\u4e2d\ud83d\ude00\u0000")",
      "\"Ç ã é 中 😀\"", "\xEF\xBB\xBF{\"bom\": 1}", R"({"a": 1, "a": 2})", "[1, [2, [3, [4]]]]",
      // Malformed.
      "", " ", "{", "}", "[1,]", "[,1]", "{,}", R"({"a" 1})", R"({"a": 1,})", R"({a: 1})", "01", "1.", ".5", "-",
      "1e", "1e+", "+1", "nul", "tru", "falsey", "[1 2]", "\"open", "\"\\x\"", R"("\u12")", R"("\ud800")",
      R"("\udc00")", R"("\ud800\u0041")", "\"a\tb\"", "\"\x80\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "1e400", "-1e400", "[1] 2", "{\"a\":1}}", "\xEF\xBB", "\xEF\xBB\xBF",
      std::string("[1]\0", 4), std::string("[1]\0x", 5), std::string("[1\0]", 4), std::string(129, '[') + std::string(129, ']'),
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const std::string& text : texts) expect_same(text);
}

TEST(JsonReader, AgreesWithTheParserOnMutatedTexts) {
  const std::string base =
      R"({"header": {"format": "zelvora-replay", "bpm": 95.0, "n": -3, "big": 12345678901234567890},
         "events": [{"type": "command", "seq": 1, "beat": 1.9, "timing": {"grade": "PERFECT", "delta_ms": -63.16},
                     "bridges": ["drop"], "accepted": true, "note": "Ação \u00e9"}, {"type": "x", "v": null}],
         "final_score": {"total": 79.01}})";
  // The last three bytes are drawn singly, so edits can also produce broken UTF-8. The draws use
  // sizeof minus one to leave out the terminating zero.
  const char alphabet[] = "{}[]\",:.-+eE0123456789tfnul \\\x80\xC3\xA9";
  Rng rng(20240601);
  for (int round = 0; round < 2000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(rng.next_u64() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position is drawn afresh for each edit because the size changes. At most three
      // erasures cannot empty the base text, so the modulus is never zero.
      const std::size_t at = rng.next_u64() % text.size();
      switch (rng.next_u64() % 3) {
        case 0: text[at] = alphabet[rng.next_u64() % (sizeof(alphabet) - 1)]; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, alphabet[rng.next_u64() % (sizeof(alphabet) - 1)]); break;
      }
    }
    expect_same(text);
    // Stops at the first differing text, since expect_same only returns from itself on failure.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace zel
