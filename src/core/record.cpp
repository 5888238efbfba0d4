/*
 * Stores a record's untyped keys in a JSON object and merges them back on output. A derived
 * to_json() has to write its typed keys before calling write_extras(), because a key already in
 * the output wins.
 */
#include "core/record.hpp"

#include <algorithm>

namespace zel {

Json Record::to_json() const {
  Json out = Json::object();
  write_extras(out);
  return out;
}

void Record::set_extra(std::string_view key, Json value) { _extra[std::string(key)] = std::move(value); }

const Json* Record::extra(std::string_view key) const { return json::find(_extra, key); }

void Record::keep_extras(const Json& data, std::initializer_list<std::string_view> typed_keys) {
  // Data that is not an object adds nothing and leaves the extras as they were.
  if (!data.is_object()) return;
  for (auto it = data.begin(); it != data.end(); ++it) {
    const std::string& k = it.key();
    if (std::find(typed_keys.begin(), typed_keys.end(), std::string_view(k)) == typed_keys.end()) {
      _extra[k] = it.value();
    }
  }
}

void Record::write_extras(Json& out) const {
  for (auto it = _extra.begin(); it != _extra.end(); ++it) {
    if (!out.contains(it.key())) out[it.key()] = it.value();
  }
}

}  // namespace zel
