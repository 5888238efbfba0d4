#pragma once
// Style sets: where widgets take their looks from.
//
// A set holds, per widget kind ("TextLabel", "PushButton", "SkinPanel", ...), named items of
// five categories: fonts, font sizes, colours, constants and skins (BoxSkin). Named variants
// ("GraffitiHeader", "MissionLocked") are kinds of their own registered over a base kind: a
// widget that names a variant finds the variant's items first, then its base's, then its own
// kind's. A set also has a default font and size, the last word for font lookups.
//
// A widget looks an item up (Widget::style_colour and its siblings) in this order:
//   1. its own override of that item;
//   2. the nearest set on its way to the root (its own, else its parent's, and so on): the
//      variant, the variant's bases, then the widget's kinds (most specific first);
//   3. the next set further up, in the same way, and so on;
//   4. the default set (`default_set`): the toolkit's own looks for every kind, with
//      lato-text.ttf at 16 as its default font (the fallback chain of fonts behind it).
// Fonts and font sizes not found as items come from the nearest set with a default font (or
// size), else the default set's.
//
// Every change emits `changed`; widgets under a set listen and refresh (minimum sizes and
// drawing). A set is shared (shared_ptr) by every widget that holds it; subclasses fill
// themselves in their constructor (the interface's graffiti theme derives from StyleSet).
//
// Item names the toolkit's widgets read are listed in each widget's header.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/canvas/canvas.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

enum class StyleCategory { Font, FontSize, Colour, Constant, Skin };

// Named items of the five categories (one kind's items in a set, or one widget's overrides).
struct StyleItems {
  std::map<std::string, FontPtr, std::less<>> fonts;
  std::map<std::string, int, std::less<>> font_sizes;
  std::map<std::string, Color, std::less<>> colours;
  std::map<std::string, float, std::less<>> constants;
  std::map<std::string, BoxSkin, std::less<>> skins;

  // The item as a pointer to its value (FontPtr, int, Color, float or BoxSkin), null when absent.
  const void* find(StyleCategory category, std::string_view name) const;
  bool erase(StyleCategory category, std::string_view name);
};

class StyleSet {
 public:
  StyleSet() = default;
  virtual ~StyleSet() = default;
  StyleSet(const StyleSet&) = delete;
  StyleSet& operator=(const StyleSet&) = delete;

  // The toolkit's own looks, made on first use and kept for the program's life.
  static const std::shared_ptr<StyleSet>& default_set();
  // The default set's default font: lato-text.ttf (DejaVu Sans behind it) at DEFAULT_FONT_SIZE.
  static constexpr const char* DEFAULT_FONT_FILE = "game/assets/ui/graffiti/lato-text.ttf";
  static constexpr int DEFAULT_FONT_SIZE = 16;
  // Bold text of rich text (Lato Black).
  static constexpr const char* BOLD_FONT_FILE = "game/assets/ui/graffiti/lato-display.ttf";

  // Base settings: null / 0 means none (the lookup goes on further up).
  void set_default_font(FontPtr font);
  const FontPtr& default_font() const { return _default_font; }
  void set_default_font_size(int size);
  int default_font_size() const { return _default_font_size; }

  void set_font(std::string_view kind, std::string_view name, FontPtr font);
  void set_font_size(std::string_view kind, std::string_view name, int size);
  void set_colour(std::string_view kind, std::string_view name, const Color& colour);
  void set_constant(std::string_view kind, std::string_view name, float value);
  void set_skin(std::string_view kind, std::string_view name, const BoxSkin& skin);
  // Removes one item; false when it was not there.
  bool clear(StyleCategory category, std::string_view kind, std::string_view name);

  // The item of exactly this kind (no variant bases, no fallbacks); null when absent. Pointers
  // stay valid until the set changes.
  const FontPtr* find_font(std::string_view kind, std::string_view name) const;
  const int* find_font_size(std::string_view kind, std::string_view name) const;
  const Color* find_colour(std::string_view kind, std::string_view name) const;
  const float* find_constant(std::string_view kind, std::string_view name) const;
  const BoxSkin* find_skin(std::string_view kind, std::string_view name) const;
  bool has(StyleCategory category, std::string_view kind, std::string_view name) const;
  // Any category, as StyleItems::find answers.
  const void* find(StyleCategory category, std::string_view kind, std::string_view name) const;

  // Registers `variant` as based on `base` (a widget kind or another variant). Registering
  // again changes the base.
  void add_variant(std::string_view variant, std::string_view base);
  bool has_variant(std::string_view variant) const;
  // The variant's base; empty when the variant is not registered here.
  std::string_view variant_base(std::string_view variant) const;

  // Bumped by every change.
  std::uint64_t version() const { return _version; }
  Signal<> changed;

 private:
  StyleItems& items(std::string_view kind);
  void touch();

  std::map<std::string, StyleItems, std::less<>> _kinds;
  std::map<std::string, std::string, std::less<>> _variants;
  FontPtr _default_font;
  int _default_font_size = 0;
  std::uint64_t _version = 0;
};

using StyleSetPtr = std::shared_ptr<StyleSet>;

}  // namespace zel
