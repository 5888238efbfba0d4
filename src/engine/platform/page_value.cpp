/*
 * Sorts a JSON value into the page's kinds and answers questions about it by JavaScript's rules.
 * The constructor keeps the JSON type of _value in step with _kind, which lets the readers test
 * the kind alone before they fetch the content.
 */
#include "engine/platform/page_value.hpp"

#include <cmath>

namespace zel {

PageValue::PageValue(const Json& value) {
  if (value.is_null()) {
    _kind = Kind::Null;
  } else if (value.is_boolean()) {
    _kind = Kind::Boolean;
    _value = value;
  } else if (value.is_number()) {
    _kind = Kind::Number;
    // Integers become doubles too, as page numbers are, so whole values beyond 2^53 may be
    // rounded.
    _value = value.get<double>();
  } else if (value.is_string()) {
    _kind = Kind::Text;
    _value = value;
  } else if (value.is_object() || value.is_array()) {
    _kind = Kind::Json;
    _value = value;
  } else {  // a binary value or a discarded parse: nothing the page could have sent
    _kind = Kind::Undefined;
  }
}

bool PageValue::truthy() const {
  switch (_kind) {
    case Kind::Undefined:
    case Kind::Null:
      return false;
    case Kind::Boolean:
      return _value.get<bool>();
    case Kind::Number: {
      double n = _value.get<double>();
      // -0 compares equal to 0.0, so it is falsy as well.
      return !(n == 0.0 || std::isnan(n));
    }
    case Kind::Text:
      // Only emptiness counts: "0" and "false" are truthy texts.
      return !_value.get_ref<const std::string&>().empty();
    case Kind::Json:
      return true;
  }
  return false;
}

double PageValue::number(double def) const { return _kind == Kind::Number ? _value.get<double>() : def; }

std::string PageValue::text(std::string_view def) const {
  return _kind == Kind::Text ? _value.get<std::string>() : std::string(def);
}

Json PageValue::json() const {
  if (_kind == Kind::Undefined || _kind == Kind::Null) return nullptr;
  if (_kind == Kind::Number && !std::isfinite(_value.get<double>())) return nullptr;
  return _value;
}

std::string PageValue::describe() const {
  if (_kind == Kind::Undefined) return "undefined";
  // json() turns NaN and the infinities into null, so they are named before it is reached.
  if (_kind == Kind::Number) {
    double n = _value.get<double>();
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  }
  return json::dump(json());
}

bool PageValue::operator==(const PageValue& other) const {
  // Nothing is converted between kinds: the number 1, the text "1" and true all differ, and
  // undefined does not equal null.
  if (_kind != other._kind) return false;
  if (_kind == Kind::Undefined || _kind == Kind::Null) return true;
  return _value == other._value;
}

}  // namespace zel
