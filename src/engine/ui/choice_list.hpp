#pragma once
// A choice list: a button showing the chosen item of a list, which opens a pop-up list of all
// the items (ui/popup.hpp) when clicked or on ui_accept.
//
// Items have a text, an id, an optional icon (an image or a region of it, in its pixels: an
// atlas icon) drawn at most `icon_max_width` wide with its aspect kept, and a disabled flag. The
// first item added is selected; `select` changes the selection without any signal.
//
// In the pop-up the pointer highlights the item under it and a press let go on the same item
// chooses it (a drag past the pop-up's dead zone scrolls a long list instead); ui_up and
// ui_down (arrows, D-pad) move the highlight over the enabled items, ui_accept (Enter, Space,
// pad A) chooses the highlighted one, ui_cancel (Escape, pad B) or a press outside closes the
// pop-up without choosing. Disabled items are never highlighted or chosen. Choosing selects the
// item, closes the pop-up, gives the focus back to the list and emits `chosen` once with the
// item's index, whether or not it was selected before.
//
// Looks (kind "ChoiceList", then "PushButton"): the button's skins and colours, colour
// "arrow_color" and constant "arrow_size" (the pop-up arrow at the right); the pop-up's skin
// "popup"; each item row at least "item_height" high with "item_margin" on both sides, skin
// "item_hover" behind the highlighted row, colours "item_color", "item_selected_color" (the
// selected item) and "item_disabled_color".
#include <vector>

#include "engine/ui/push_button.hpp"

namespace zel {

class Popup;
class ScrollArea;

struct ChoiceItem {
  std::string text;
  std::string id;
  TexturePtr icon;
  Rect2 icon_region;  // empty: the whole image
  bool disabled = false;
};

class ChoiceList : public PushButton {
 public:
  explicit ChoiceList(std::string name = "ChoiceList");
  ~ChoiceList() override;
  std::string_view type_name() const override { return "ChoiceList"; }
  std::span<const std::string_view> style_kinds() const override;

  // Adds an item; its index.
  int add_item(ChoiceItem item);
  int add_item(std::string text, std::string id = {});
  void clear_items();
  int item_count() const { return int(_items.size()); }
  const ChoiceItem& item(int index) const { return _items[std::size_t(index)]; }
  void set_item_disabled(int index, bool disabled);

  // The selected item's index, -1 when none.
  int selected() const { return _selected; }
  // The selected item's id ("" when none).
  std::string selected_id() const;
  // Selects without signals (-1 selects nothing; other indices out of range are ignored).
  void select(int index);
  // Selects the first item with that id, without signals; false when there is none.
  bool select_id(std::string_view id);

  float icon_max_width() const;
  void set_icon_max_width(float width) { set_constant_override("icon_max_width", width); }

  void open();
  void close();
  bool is_open() const;
  // The pop-up's highlighted item (-1 when none).
  int highlighted() const { return _hot; }
  // The pop-up's scroll area (for a long list).
  ScrollArea* popup_scroll() const { return _scroll; }

  Signal<int> chosen;

 protected:
  void draw_content(Canvas& canvas, const Rect2& content, ButtonState state) override;
  glm::vec2 content_minimum(float width) const override;
  void on_visibility_changed() override;

 private:
  class Menu;
  friend class Menu;
  void choose(int index);
  void refresh_caption();
  // The icon's size in a row or the button: at most the cap wide and `height` tall.
  glm::vec2 icon_size(const ChoiceItem& item, float height) const;
  void draw_icon(Canvas& canvas, const ChoiceItem& item, const Rect2& box) const;
  float row_height() const;
  void highlight(int index);
  int step(int from, int by) const;

  std::vector<ChoiceItem> _items;
  int _selected = -1;
  int _hot = -1;
  Popup* _popup = nullptr;
  ScrollArea* _scroll = nullptr;
  Menu* _menu = nullptr;
};

}  // namespace zel
