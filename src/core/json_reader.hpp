#pragma once
// A fast one-pass reader of JSON text for large files (replays): it hands every value to a sink
// as it reads it and builds no document. It accepts exactly the texts `json::parse` accepts and
// gives the same values: integers as signed (negative) or unsigned (positive) numbers, integers
// beyond 64 bits and every number with a fraction or exponent as reals (a real that does not fit
// a double is refused), texts decoded from their escapes and checked as UTF-8, a leading UTF-8
// byte order mark skipped, a NUL byte after the value taken as the end. Nesting is the sink's to
// bound.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.hpp"

namespace zel::json {

class ReaderSink {
 public:
  virtual ~ReaderSink() = default;
  // Each returns false to stop reading (read_text then gives false).
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(std::int64_t value) = 0;
  virtual bool number_unsigned(std::uint64_t value) = 0;
  virtual bool number_float(double value) = 0;
  // The text may be moved from.
  virtual bool string(std::string& value) = 0;
  virtual bool start_object() = 0;
  virtual bool key(std::string& key) = 0;
  virtual bool end_object() = 0;
  virtual bool start_array() = 0;
  virtual bool end_array() = 0;
};

// A sink that takes every value as a JSON value: scalars and texts through `value`, each
// container through `open` (given empty) and `close`; keys through `key`.
class ValueSink : public ReaderSink {
 public:
  bool null() override { return value(Json()); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(std::int64_t v) override { return value(Json(v)); }
  bool number_unsigned(std::uint64_t v) override { return value(Json(v)); }
  bool number_float(double v) override { return value(Json(v)); }
  bool string(std::string& v) override { return value(Json(std::move(v))); }
  bool start_object() override { return open(Json::object()); }
  bool start_array() override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

 protected:
  virtual bool value(Json v) = 0;
  virtual bool open(Json container) = 0;
  virtual bool close() = 0;
};

// Reads one JSON value filling the whole text (white space around it allowed). False when the
// text is not JSON or the sink stopped.
bool read_text(std::string_view text, ReaderSink& sink);

}  // namespace zel::json
