/*
 * Keeps style items in two nested maps, widget kind first and item name second, and builds the
 * shared default set. The item setters create the kind on demand, store the value and finish in
 * touch(), which raises the version and emits the signal. Reads go through one untyped find() that
 * answers with a pointer or null, and the typed finders cast that pointer back to the category's
 * value type. Lookups here match one exact kind; walking variants and bases is left to the caller
 * through variant_base().
 */
#include "engine/ui/style_set.hpp"

#include <algorithm>

namespace zel {

namespace {
// The maps use std::less<>, so a string_view is searched for directly, with no std::string built
// for it. The result points into the map node: adding other names leaves it valid, erasing this
// one does not.
template <class M>
const void* find_in(const M& map, std::string_view name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}
template <class M>
bool erase_in(M& map, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) return false;
  map.erase(it);
  return true;
}
}  // namespace

// The switch has no default, which lets compilers warn when a new category lacks a case here;
// erase() must gain the same case.
const void* StyleItems::find(StyleCategory c, std::string_view name) const {
  switch (c) {
    case StyleCategory::Font: return find_in(fonts, name);
    case StyleCategory::FontSize: return find_in(font_sizes, name);
    case StyleCategory::Colour: return find_in(colours, name);
    case StyleCategory::Constant: return find_in(constants, name);
    case StyleCategory::Skin: return find_in(skins, name);
  }
  return nullptr;
}

bool StyleItems::erase(StyleCategory c, std::string_view name) {
  switch (c) {
    case StyleCategory::Font: return erase_in(fonts, name);
    case StyleCategory::FontSize: return erase_in(font_sizes, name);
    case StyleCategory::Colour: return erase_in(colours, name);
    case StyleCategory::Constant: return erase_in(constants, name);
    case StyleCategory::Skin: return erase_in(skins, name);
  }
  return false;
}

// Setters call this last, so a handler already sees the new value and the raised version. Setting
// a value equal to the old one still counts as a change, since nothing compares them.
void StyleSet::touch() {
  ++_version;
  changed.emit();
}

// Gets the kind's items, adding an empty group for a kind not seen before, so it is for writers;
// clear() and find() search _kinds themselves and never create one. The reference stays good while
// other kinds are added, because std::map does not move its nodes.
StyleItems& StyleSet::items(std::string_view kind) {
  auto it = _kinds.find(kind);
  if (it == _kinds.end()) it = _kinds.emplace(std::string(kind), StyleItems()).first;
  return it->second;
}

void StyleSet::set_default_font(FontPtr font) {
  _default_font = std::move(font);
  touch();
}

void StyleSet::set_default_font_size(int size) {
  _default_font_size = std::max(0, size);
  touch();
}

void StyleSet::set_font(std::string_view kind, std::string_view name, FontPtr font) {
  items(kind).fonts[std::string(name)] = std::move(font);
  touch();
}
void StyleSet::set_font_size(std::string_view kind, std::string_view name, int size) {
  items(kind).font_sizes[std::string(name)] = size;
  touch();
}
void StyleSet::set_colour(std::string_view kind, std::string_view name, const Color& colour) {
  items(kind).colours[std::string(name)] = colour;
  touch();
}
void StyleSet::set_constant(std::string_view kind, std::string_view name, float value) {
  items(kind).constants[std::string(name)] = value;
  touch();
}
void StyleSet::set_skin(std::string_view kind, std::string_view name, const BoxSkin& skin) {
  items(kind).skins[std::string(name)] = skin;
  touch();
}

// Emits only when something was removed. The kind's group stays in the map even when its last item
// goes; an empty group and a missing kind both read as null.
bool StyleSet::clear(StyleCategory category, std::string_view kind, std::string_view name) {
  auto it = _kinds.find(kind);
  if (it == _kinds.end() || !it->second.erase(category, name)) return false;
  touch();
  return true;
}

const void* StyleSet::find(StyleCategory category, std::string_view kind, std::string_view name) const {
  auto it = _kinds.find(kind);
  return it == _kinds.end() ? nullptr : it->second.find(category, name);
}

// The category and the cast must name the same type here and in the four finders below: the void
// pointer carries no type, so a mismatch would compile and read the value as something else.
const FontPtr* StyleSet::find_font(std::string_view kind, std::string_view name) const {
  return static_cast<const FontPtr*>(find(StyleCategory::Font, kind, name));
}
const int* StyleSet::find_font_size(std::string_view kind, std::string_view name) const {
  return static_cast<const int*>(find(StyleCategory::FontSize, kind, name));
}
const Color* StyleSet::find_colour(std::string_view kind, std::string_view name) const {
  return static_cast<const Color*>(find(StyleCategory::Colour, kind, name));
}
const float* StyleSet::find_constant(std::string_view kind, std::string_view name) const {
  return static_cast<const float*>(find(StyleCategory::Constant, kind, name));
}
const BoxSkin* StyleSet::find_skin(std::string_view kind, std::string_view name) const {
  return static_cast<const BoxSkin*>(find(StyleCategory::Skin, kind, name));
}
bool StyleSet::has(StyleCategory category, std::string_view kind, std::string_view name) const {
  return find(category, kind, name) != nullptr;
}

// The base is kept as a name and is not looked up, so it may be registered before or after the
// variant.
void StyleSet::add_variant(std::string_view variant, std::string_view base) {
  _variants[std::string(variant)] = std::string(base);
  touch();
}

bool StyleSet::has_variant(std::string_view variant) const { return _variants.find(variant) != _variants.end(); }

// The view looks into the stored string, so it holds until that variant is registered again or the
// set goes. An unknown variant and one with an empty base answer alike; has_variant() tells them
// apart.
std::string_view StyleSet::variant_base(std::string_view variant) const {
  auto it = _variants.find(variant);
  return it == _variants.end() ? std::string_view() : std::string_view(it->second);
}

namespace {

// The toolkit's own looks: dark panels, light text, slate buttons with a cyan focus frame.
std::shared_ptr<StyleSet> make_default_set() {
  // Each setter call below emits, but nothing can be connected yet, as the set has not left this
  // function. Item names are bare keys: a misspelt one is stored without complaint and the
  // widget's lookup then finds null.
  auto s = std::make_shared<StyleSet>();
  s->set_default_font(Font::load(StyleSet::DEFAULT_FONT_FILE));
  s->set_default_font_size(StyleSet::DEFAULT_FONT_SIZE);

  const Color text{0.94f, 0.94f, 0.96f, 1.0f};
  const Color ink{0.0f, 0.0f, 0.0f, 1.0f};
  const Color focus = color_hex("#00c8d4");

  // These seven are the names TextLabel::text_style() reads besides font and size, which come from
  // the default font and the 16 set above.
  s->set_colour("TextLabel", "font_color", text);
  s->set_colour("TextLabel", "font_outline_color", ink);
  s->set_colour("TextLabel", "font_shadow_color", {0, 0, 0, 0});
  s->set_constant("TextLabel", "outline_size", 0);
  s->set_constant("TextLabel", "shadow_offset_x", 1);
  s->set_constant("TextLabel", "shadow_offset_y", 1);
  s->set_constant("TextLabel", "line_spacing", 0);

  // Gives the button faces one shape, so states differ by fill and border and the content margins
  // stay equal from state to state.
  auto button_skin = [](const char* fill, const char* border) {
    BoxSkin b = BoxSkin::flat(color_hex(fill), Corners(6), Margins(1), color_hex(border));
    b.content = Margins(12, 6);
    return b;
  };
  s->set_skin("PushButton", "normal", button_skin("#3a3d4a", "#5a5f73"));
  s->set_skin("PushButton", "hover", button_skin("#4b4f61", "#7a8098"));
  s->set_skin("PushButton", "pressed", button_skin("#24262f", "#5a5f73"));
  s->set_skin("PushButton", "hover_pressed", button_skin("#2e3140", "#7a8098"));
  BoxSkin disabled = button_skin("#2b2c33", "#3a3b44");
  s->set_skin("PushButton", "disabled", disabled);
  // The frame has a transparent fill, and its corners of 8 equal the button's 6 plus the 2 it
  // expands by.
  BoxSkin frame = BoxSkin::flat({0, 0, 0, 0}, Corners(8), Margins(2), focus);
  frame.expand = Margins(2);
  s->set_skin("PushButton", "focus", frame);
  s->set_colour("PushButton", "font_color", text);
  s->set_colour("PushButton", "font_hover_color", {1, 1, 1, 1});
  s->set_colour("PushButton", "font_pressed_color", {0.82f, 0.84f, 0.9f, 1});
  s->set_colour("PushButton", "font_hover_pressed_color", {1, 1, 1, 1});
  s->set_colour("PushButton", "font_disabled_color", {0.5f, 0.5f, 0.55f, 1});
  s->set_colour("PushButton", "font_focus_color", {1, 1, 1, 1});
  s->set_colour("PushButton", "font_outline_color", ink);
  s->set_colour("PushButton", "icon_color", {1, 1, 1, 1});
  s->set_constant("PushButton", "outline_size", 0);
  s->set_constant("PushButton", "h_separation", 6);

  // A tick box draws no button face: its box and tick carry the state.
  BoxSkin bare;
  bare.content = Margins(2, 4);
  for (const char* state : {"normal", "hover", "pressed", "hover_pressed", "disabled"})
    s->set_skin("TickBox", state, bare);
  s->set_skin("TickBox", "box", BoxSkin::flat(color_hex("#22242c"), Corners(3), Margins(2), color_hex("#8a8fa3")));
  s->set_colour("TickBox", "tick_color", focus);
  s->set_constant("TickBox", "box_size", 20);
  s->set_constant("TickBox", "h_separation", 8);

  BoxSkin panel = BoxSkin::flat(color_hex("#1b1c24eb"), Corners(6), Margins(1), color_hex("#34364a"));
  panel.content = Margins(8);
  s->set_skin("SkinPanel", "panel", panel);

  s->set_constant("Column", "separation", 4);
  s->set_constant("Row", "separation", 4);
  for (const char* kind : {"FlowBox", "GridBox"}) {
    s->set_constant(kind, "h_separation", 4);
    s->set_constant(kind, "v_separation", 4);
  }
  for (const char* m : {"margin_left", "margin_top", "margin_right", "margin_bottom"}) s->set_constant("MarginBox", m, 0);

  // Scroll bars, wherever they show.
  BoxSkin track = BoxSkin::flat(color_hex("#0f0f14bd"), Corners(4));
  track.content = Margins(3, 0, 3, 0);
  s->set_skin("VScrollBar", "track", track);
  auto grabber = [](const char* fill) {
    BoxSkin g = BoxSkin::flat(color_hex(fill), Corners(3));
    g.content = Margins(0, 16, 0, 16);
    return g;
  };
  s->set_skin("VScrollBar", "grabber", grabber("#8a8fa3"));
  s->set_skin("VScrollBar", "grabber_hover", grabber("#b5b9c8"));
  s->set_skin("VScrollBar", "grabber_pressed", grabber("#d8dbe6"));
  s->set_constant("VScrollBar", "width", 12);

  s->set_font("MarkupText", "bold_font", Font::load(StyleSet::BOLD_FONT_FILE));
  s->set_colour("MarkupText", "default_color", text);
  s->set_colour("MarkupText", "font_outline_color", ink);
  s->set_constant("MarkupText", "outline_size", 0);
  s->set_constant("MarkupText", "line_spacing", 0);

  BoxSkin popup = BoxSkin::flat(color_hex("#1b1c24f7"), Corners(6), Margins(1), color_hex("#5a5f73"));
  popup.content = Margins(4);
  s->set_colour("ChoiceList", "arrow_color", text);
  s->set_constant("ChoiceList", "arrow_size", 12);
  s->set_skin("ChoiceList", "popup", popup);
  s->set_skin("ChoiceList", "item_hover", BoxSkin::flat(color_hex("#3a3d4a"), Corners(4)));
  s->set_colour("ChoiceList", "item_color", text);
  s->set_colour("ChoiceList", "item_selected_color", focus);
  s->set_colour("ChoiceList", "item_disabled_color", {0.5f, 0.5f, 0.55f, 1});
  s->set_constant("ChoiceList", "item_height", 32);
  s->set_constant("ChoiceList", "item_margin", 10);

  BoxSkin field = BoxSkin::flat(color_hex("#15161c"), Corners(4), Margins(1), color_hex("#5a5f73"));
  field.content = Margins(10, 6);
  s->set_skin("TextField", "normal", field);
  // The border grows from 1 to 2 but the content margins stay 10 and 6, so text does not jump on
  // focus, and the minimum size TextField takes from "normal" fits both skins.
  BoxSkin field_focus = BoxSkin::flat(color_hex("#15161c"), Corners(4), Margins(2), focus);
  field_focus.content = Margins(10, 6);
  s->set_skin("TextField", "focus", field_focus);
  s->set_colour("TextField", "font_color", text);
  s->set_colour("TextField", "placeholder_color", {0.54f, 0.56f, 0.64f, 1});
  s->set_colour("TextField", "caret_color", text);
  s->set_constant("TextField", "caret_width", 2);

  // set_skin() copies into the map, so this popup and ChoiceList's can be changed apart.
  s->set_skin("ColourChooser", "popup", popup);
  s->set_constant("ColourChooser", "swatch_margin", 4);
  s->set_constant("ColourChooser", "swatch_radius", 4);
  s->set_constant("ColourChooser", "picker_size", 180);
  s->set_constant("ColourChooser", "strip_width", 22);
  s->set_constant("ColourChooser", "h_separation", 10);
  s->set_colour("ColourChooser", "marker_color", {1, 1, 1, 1});

  BoxSkin level = BoxSkin::flat(color_hex("#22242c"), Corners(4));
  level.content = Margins(2);
  s->set_skin("LevelBar", "background", level);
  s->set_skin("LevelBar", "fill", BoxSkin::flat(focus, Corners(3)));

  BoxSkin tip = BoxSkin::flat(color_hex("#111218f0"), Corners(4), Margins(1), color_hex("#5a5f73"));
  tip.content = Margins(8, 4);
  s->set_skin("Tooltip", "panel", tip);
  // The one font size item here: tooltips get 14 where kinds without an item get the default 16.
  s->set_font_size("Tooltip", "font_size", 14);
  s->set_colour("Tooltip", "font_color", text);
  return s;
}

}  // namespace

const std::shared_ptr<StyleSet>& StyleSet::default_set() {
  // Initialised once, on the first call, even with several threads calling; that call also loads
  // both fonts. Callers share the one object, so a change made through it reaches them all.
  static const std::shared_ptr<StyleSet> set = make_default_set();
  return set;
}

}  // namespace zel
