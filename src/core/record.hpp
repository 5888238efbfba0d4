#pragma once
// Base of the shared records that several modules annotate (the engine's events): typed fields
// live in the derived record, and keys other modules add later go to an insertion-ordered map
// that travels with the record through logs, replays and packets. Records are shared through
// std::shared_ptr, so every holder sees the same object.
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace zel {

class Record {
 public:
  virtual ~Record() = default;

  // The record as JSON: its own keys, then the added ones.
  virtual Json to_json() const;

  void set_extra(std::string_view key, Json value);
  const Json* extra(std::string_view key) const;
  bool has_extra(std::string_view key) const { return extra(key) != nullptr; }
  const Json& extras() const { return _extra; }

 protected:
  // Copies every key of `data` not in the typed list into the extras (for from_json).
  void keep_extras(const Json& data, std::initializer_list<std::string_view> typed_keys);
  // Appends the extras to `out`, never overwriting a typed key.
  void write_extras(Json& out) const;

 private:
  Json _extra = Json::object();
};

template <class T>
using Ref = std::shared_ptr<T>;

}  // namespace zel
