#pragma once
// A value that came back from the host web page: undefined, null, a boolean, a number, a text
// or a JSON value (an object or an array), with the page's own (JavaScript) truthiness.
//
// Values cross from the page as JSON text, so what JSON cannot carry arrives changed: a page
// function or any other object that does not serialise comes as an empty JSON object (truthy,
// as on the page); NaN and the infinities stay numbers (NaN falsy, the infinities truthy).
//
// Readers are lenient: number() and text() give the caller's default for a value of another
// kind, never an error, because whatever the page answers must not break the game.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.hpp"

namespace zel {

class PageValue {
 public:
  enum class Kind { Undefined, Null, Boolean, Number, Text, Json };

  PageValue() = default;  // undefined
  PageValue(std::nullptr_t) : _kind(Kind::Null) {}
  PageValue(bool b) : _kind(Kind::Boolean), _value(b) {}
  template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
  PageValue(T n) : _kind(Kind::Number), _value(double(n)) {}
  PageValue(const char* text) : PageValue(std::string(text ? text : "")) {}
  PageValue(std::string_view text) : PageValue(std::string(text)) {}
  PageValue(std::string text) : _kind(Kind::Text), _value(std::move(text)) {}
  PageValue(const void*) = delete;  // no pointer slips in as a boolean
  // From JSON as the page sees it: a string is a text, a number a number, true and false
  // booleans, null null; objects and arrays (empty ones too) are JSON values.
  PageValue(const zel::Json& value);

  static PageValue undefined() { return {}; }
  static PageValue null() { return nullptr; }

  Kind kind() const { return _kind; }
  bool is_undefined() const { return _kind == Kind::Undefined; }
  bool is_null() const { return _kind == Kind::Null; }
  // undefined or null: the page gave nothing
  bool is_nothing() const { return _kind == Kind::Undefined || _kind == Kind::Null; }
  bool is_boolean() const { return _kind == Kind::Boolean; }
  bool is_number() const { return _kind == Kind::Number; }
  bool is_text() const { return _kind == Kind::Text; }
  bool is_json() const { return _kind == Kind::Json; }

  // JavaScript truthiness: false for undefined, null, false, 0, -0, NaN and ""; true for every
  // other number and text, and for every object and array, empty ones included.
  bool truthy() const;
  // Exactly the boolean true (neither 1 nor the text "true").
  bool is_true() const { return _kind == Kind::Boolean && _value.get<bool>(); }

  // The number of a Number value, else `def`.
  double number(double def = 0.0) const;
  // The text of a Text value, else `def`.
  std::string text(std::string_view def = "") const;
  // The value as JSON: undefined gives null, a non-finite number null, a text a JSON string.
  zel::Json json() const;
  // A short form for logs and test messages: "undefined", or the value's compact JSON text.
  std::string describe() const;

  bool operator==(const PageValue& other) const;

 private:
  Kind _kind = Kind::Undefined;
  zel::Json _value;  // the boolean, number, text or JSON value itself
};

}  // namespace zel
