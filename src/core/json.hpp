#pragma once
// JSON values for every record and data file. Objects keep insertion order; parsing never
// throws (a failure is an empty optional), and the sorted writers give byte-stable output.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zel {

using Json = nlohmann::ordered_json;

namespace json {

// Parses text; an empty optional when the text is not valid JSON or nests deeper than 128 levels.
std::optional<Json> parse(std::string_view text);
// Reads and parses a file; an empty optional when it is missing, unreadable or not JSON.
std::optional<Json> load_file(const std::filesystem::path& path);
// Same, but also empty when the top-level value is not an object.
std::optional<Json> load_object(const std::filesystem::path& path);

// Insertion order kept; indent < 0 gives the compact form.
std::string dump(const Json& value, int indent = -1);
// Keys sorted at every level; indent < 0 gives the compact form. Reals use the shortest text
// that reads back to the same double.
std::string dump_sorted(const Json& value, int indent = -1);
// A copy with the keys of every object sorted.
Json sorted_copy(const Json& value);

// Typed reads that never throw: the default when the key is missing or of another type.
// Numbers accept integers and reals alike; get_int truncates a real toward zero.
const Json* find(const Json& obj, std::string_view key);
std::string get_str(const Json& obj, std::string_view key, std::string_view def = "");
double get_num(const Json& obj, std::string_view key, double def = 0.0);
std::int64_t get_int(const Json& obj, std::string_view key, std::int64_t def = 0);
bool get_bool(const Json& obj, std::string_view key, bool def = false);
// The value when it is an array/object, else an empty array/object.
Json get_array(const Json& obj, std::string_view key);
Json get_object(const Json& obj, std::string_view key);

bool is_number(const Json& v);
double as_num(const Json& v, double def = 0.0);
std::string as_str(const Json& v, std::string_view def = "");
// A value as text for ids, names and messages: a text as it is, null as "", anything else
// written out as JSON (42 gives "42").
std::string text_of(const Json& v);

}  // namespace json
}  // namespace zel
