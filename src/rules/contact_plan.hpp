#pragma once
// Floor-contact windows per logical clip: for each clip, the stretches (as fractions of the
// clip's length) during which named body parts touch the floor. Built from a chapter catalog's
// contacts, read from a captured plan file, and merged.
#include <string>

#include "core/json.hpp"

namespace zel {

class ChapterAnimationCatalog;

// A plan is a JSON object: clip id -> array of ContactWindow objects
// {parts: [text], start: 0..1, end: 0..1, mode: text, source: text, label: text}, in the order added.
class ContactPlan {
 public:
  static constexpr const char* MODE_PIN = "pin";

  static Json from_catalog(const ChapterAnimationCatalog& catalog);
  // The same from a catalog's moves (move id -> move with clip_id, duration_ms, contacts), in order.
  static Json from_moves(const Json& moves);
  // A new plan: base's windows, then extra's, clip by clip. Neither input changes.
  static Json merge(const Json& base, const Json& extra);
  // A captured plan file, read only when present; empty when absent or not a JSON object.
  // Paths beginning with "../" name developer files beside the project.
  static Json load_private(const std::string& path);
};

}  // namespace zel
