/*
 * Pins what the json helpers promise their callers. Texts go through json::parse into an optional
 * document, and that document is then written back or read through the typed getters. The plain
 * writer must keep member order while the sorted one reorders each level. Bad input shows up as an
 * empty optional or a fallback value, so the tests check the optional before using it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "core/json.hpp"

namespace zel {
namespace {

TEST(Json, ParseFailuresAreValuesNotExceptions) {
  for (const char* bad : {"", "{", "[1,", "{\"a\":}", "nul", "{\"a\":1}}"}) {
    EXPECT_FALSE(json::parse(bad).has_value()) << bad;
  }
  EXPECT_TRUE(json::parse("[]").has_value());
  EXPECT_FALSE(json::load_file("/nonexistent/zelvora.json").has_value());
}

TEST(Json, DeepNestingIsRefusedBeforeItCanOverflowTheStack) {
  auto nested = [](int depth, char open, char close) {
    // Each object level needs a key, so depth 2 with braces gives {"k":{"k":1}}, while brackets
    // give [[1]].
    const std::string level = open == '{' ? "{\"k\":" : "[";
    std::string text;
    for (int i = 0; i < depth; ++i) text += level;
    text += "1";
    return text + std::string(depth, close);
  };
  // The limit is 128 levels for arrays and objects alike: 128 parses, 129 does not. The
  // million-level row must come back as a plain refusal too.
  const std::tuple<int, char, char, bool> cases[] = {
      {128, '[', ']', true}, {129, '[', ']', false}, {128, '{', '}', true}, {129, '{', '}', false},
      {1000000, '[', ']', false},
  };
  for (const auto& [depth, open, close, ok] : cases) {
    auto v = json::parse(nested(depth, open, close));
    EXPECT_EQ(v.has_value(), ok) << depth << open;
    // An accepted document is also copied and dumped, so those steps are exercised at the full 128
    // levels.
    if (v) {
      EXPECT_FALSE(json::dump(Json(*v)).empty());
    }
  }
  // Brackets inside texts, escaped quotes included, are not nesting.
  const std::string brackets = "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
  auto v = json::parse(brackets);
  ASSERT_TRUE(v);
  // 500 brackets, one unescaped quote and 500 braces make 1001 characters; the backslash is not
  // part of the value.
  EXPECT_EQ((*v)[0].get<std::string>().size(), 1001u);
}

TEST(Json, ParseKeepsInsertionOrder) {
  auto v = json::parse(R"({"zeta":1,"alpha":{"y":2,"b":3},"mid":[3,1]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::dump(*v), R"({"zeta":1,"alpha":{"y":2,"b":3},"mid":[3,1]})");
}

TEST(Json, SortedWritersSortEveryLevel) {
  auto v = json::parse(R"({"zeta":1,"alpha":{"y":2,"b":[{"q":1,"c":2}]}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::dump_sorted(*v), R"({"alpha":{"b":[{"c":2,"q":1}],"y":2},"zeta":1})");
  EXPECT_EQ(json::dump_sorted(*v, 2),
            "{\n  \"alpha\": {\n    \"b\": [\n      {\n        \"c\": 2,\n        \"q\": 1\n      }\n    ],\n"
            "    \"y\": 2\n  },\n  \"zeta\": 1\n}");
}

TEST(Json, RealsReadBackExactly) {
  const double values[] = {0.1, 1.0 / 3.0, 95.0, -0.0001, 1e-300, 123456.789012345678,
                           std::numeric_limits<double>::max(), 2.5e-7};
  for (double d : values) {
    Json j = Json::object();
    j["v"] = d;
    auto back = json::parse(json::dump_sorted(j));
    ASSERT_TRUE(back);
    // EXPECT_EQ demands the identical double, where EXPECT_DOUBLE_EQ would let a few units in the
    // last place slip through.
    EXPECT_EQ(json::get_num(*back, "v"), d) << json::dump(j);
  }
  Json j = {{"v", 0.1}};
  EXPECT_EQ(json::dump(j), R"({"v":0.1})");
}

TEST(Json, TypedGettersFallBackOnMissingOrWrongTypes) {
  auto v = json::parse(R"({"s":"x","n":2.5,"i":7,"b":true,"a":[1],"o":{"k":1},"bad":null})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::get_str(*v, "s"), "x");
  EXPECT_EQ(json::get_str(*v, "n", "d"), "d");
  EXPECT_DOUBLE_EQ(json::get_num(*v, "i"), 7.0);
  EXPECT_DOUBLE_EQ(json::get_num(*v, "b", -1), -1);  // a boolean is not a number
  // A real is accepted as an integer and loses its fraction: 2.5 reads as 2.
  EXPECT_EQ(json::get_int(*v, "n"), 2);
  EXPECT_EQ(json::get_int(*v, "missing", 9), 9);
  EXPECT_TRUE(json::get_bool(*v, "b"));
  EXPECT_FALSE(json::get_bool(*v, "i"));
  EXPECT_EQ(json::get_array(*v, "a").size(), 1u);
  EXPECT_TRUE(json::get_array(*v, "o").empty());
  EXPECT_EQ(json::get_object(*v, "o").size(), 1u);
  EXPECT_TRUE(json::get_object(*v, "bad").empty());
  // Getters on a non-object never throw.
  Json arr = Json::array();
  EXPECT_EQ(json::get_str(arr, "s", "d"), "d");
}

}  // namespace
}  // namespace zel
