/*
 * Keeps a list of items behind a button and lets one be picked from a pop-up. The pop-up, its
 * scroll area and the row widget are built on the first `open` and reused afterwards, so the code
 * tests `_menu` or `_popup` for null before touching them. Rows are painted and hit-tested by one
 * widget, which reads items, `_selected` and `_hot` straight from the list and reports back
 * through `highlight` and `choose`. `_selected` is the lasting choice and feeds the button's
 * caption, while `_hot` is only the row marked in the pop-up.
 */
#include "engine/ui/choice_list.hpp"

#include <cmath>

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/popup.hpp"
#include "engine/ui/scroll_area.hpp"
#include "engine/ui/text_block.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
constexpr std::string_view KINDS[] = {"ChoiceList", "PushButton"};

// Converts a pixel region to texture fractions as x, y, width, height. A region at x 64, 32 wide,
// in a 256 pixel wide image gives 0.25 and 0.125. The size is kept at 1 or more so the division is
// never by zero.
glm::vec4 region_uv(const Texture& t, const Rect2& region) {
  if (region.empty()) return {0, 0, 1, 1};
  const glm::vec2 size(float(std::max(1, t.width())), float(std::max(1, t.height())));
  return {region.position.x / size.x, region.position.y / size.y, region.size.x / size.x, region.size.y / size.y};
}
}  // namespace

// The pop-up's rows: drawn in one widget, hit by their height.
class ChoiceList::Menu : public Widget {
 public:
  explicit Menu(ChoiceList& list) : Widget("Menu"), _list(list) {
    set_pointer_rule(PointerRule::Pass);
    set_focus_rule(FocusRule::Click);
  }

  // Negative y is refused before the cast because int() truncates towards zero: -5 with rows of 30
  // would otherwise land on row 0. With the same height, y 65 gives row 2; anything below the last
  // row gives -1.
  int row_at(float y) const {
    const float h = _list.row_height();
    if (y < 0.0f || h <= 0.0f) return -1;
    const int row = int(y / h);
    return row < _list.item_count() ? row : -1;
  }
  // The inverse of `row_at`, in this widget's own coordinates. Add `position()` before handing the
  // result to the scroll area.
  Rect2 row_rect(int row) const {
    const float h = _list.row_height();
    return {0.0f, float(row) * h, size().x, h};
  }

  void draw(Canvas& canvas) override {
    const float margin = _list.style_constant("item_margin"), gap = _list.style_constant("h_separation");
    const BoxSkin* hover = _list.style_skin("item_hover");
    TextStyle st = _list.caption_style(ButtonState::Normal);
    for (int i = 0; i < _list.item_count(); ++i) {
      const ChoiceItem& it = _list.item(i);
      const Rect2 r = row_rect(i);
      if (i == _list._hot && hover) canvas.draw_box(r, *hover);
      float x = r.left() + margin;
      if (it.icon) {
        const glm::vec2 isz = _list.icon_size(it, r.size.y);
        _list.draw_icon(canvas, it, {{x, r.top() + (r.size.y - isz.y) * 0.5f}, isz});
        x += isz.x + gap;
      }
      // Disabled wins over selected, so an item that is both is drawn as disabled.
      st.color = _list.style_colour(it.disabled ? "item_disabled_color"
                                    : i == _list._selected ? "item_selected_color"
                                                          : "item_color");
      canvas.draw_text_box({x, r.top(), std::max(0.0f, r.right() - margin - x), r.size.y}, it.text, st,
                           {HAlign::Left, VAlign::Center, TextWrap::None});
    }
  }

 protected:
  // Measures rows with the same style, icon limit and gap that `draw` uses; change them together
  // or captions will no longer fit their rows.
  glm::vec2 own_minimum_size() const override {
    const float margin = _list.style_constant("item_margin"), gap = _list.style_constant("h_separation");
    const TextStyle st = _list.caption_style(ButtonState::Normal);
    const float h = _list.row_height();
    float widest = 0.0f;
    for (const ChoiceItem& it : _list._items) {
      float w = text_block_size(it.text, st).x;
      if (it.icon) w += _list.icon_size(it, h).x + gap;
      widest = std::max(widest, w);
    }
    return glm::ceil(glm::vec2(widest + 2.0f * margin, h * float(_list.item_count())));
  }

  void on_input(DeviceEvent& e) override {
    using K = DeviceEvent::Kind;
    const int pointer = pointer_of(e);
    auto local = local_pointer(e);
    if (e.kind() == K::MouseMotion || e.kind() == K::Drag) {
      const int row = local ? row_at(local->y) : -1;
      // Only the mouse moves the highlight here. A finger dragging over the rows may be scrolling,
      // so it leaves the highlight alone.
      if (row >= 0 && !_list.item(row).disabled && pointer == MOUSE_POINTER) _list.highlight(row);
      return;  // unclaimed: the scroll area may drag the list
    }
    if (auto button = pointer_button(e)) {
      const bool down = button->pressed, cancelled = button->cancelled;
      // A release outside the widget maps to -1, so it can't match the row that was pressed.
      const int row = local && has_point(*local) ? row_at(local->y) : -1;
      e.claim();
      if (down) {
        // The first pointer down owns the press. Presses by further pointers are claimed but
        // change nothing, and their releases are dropped below.
        if (_pointer == NO_POINTER) {
          _pointer = pointer;
          _press_row = row;
        }
        return;
      }
      if (pointer != _pointer) return;
      // The press is copied and cleared before `choose`, which closes the pop-up and runs the
      // `chosen` handlers; they must not find a press still pending.
      const int pressed_row = _press_row;
      _pointer = NO_POINTER;
      _press_row = -1;
      // The test for row >= 0 matters because a press and a release that both miss every row would
      // compare equal at -1.
      if (!cancelled && row >= 0 && row == pressed_row) _list.choose(row);
      return;
    }
    if (!tree()) return;
    const ActionMap& map = tree()->input().actions();
    for (auto [action, by] : {std::pair{"ui_up", -1}, std::pair{"ui_down", 1}}) {
      ActionMatch m = map.match(e, action);
      if (!m.matched) continue;
      e.claim();
      if (m.pressed) {
        // With nothing highlighted (-1), down starts the search at row 0, while up starts at -2
        // and finds nothing. The highlight stops at the ends and doesn't wrap.
        const int to = _list.step(_list._hot, by);
        if (to >= 0) {
          _list.highlight(to);
          Rect2 r = row_rect(to);
          r.position += position();
          _list._scroll->ensure_visible(r);
        }
      }
      return;
    }
    if (ActionMatch m = map.match(e, "ui_accept"); m.matched) {
      e.claim();
      // Echoes are ignored here, unlike for up and down, so a held accept key can't choose an item
      // by repeating.
      if (m.pressed && !e.is_echo() && _list._hot >= 0) _list.choose(_list._hot);
    }
  }

  // Forgets the press, so a later release from this pointer no longer matches `_pointer` and
  // chooses nothing.
  void on_pointer_cancelled(int pointer) override {
    if (pointer != _pointer) return;
    _pointer = NO_POINTER;
    _press_row = -1;
  }

 private:
  ChoiceList& _list;
  int _pointer = NO_POINTER;
  int _press_row = -1;
};

ChoiceList::ChoiceList(std::string name) : PushButton({}, std::move(name)) {
  set_caption_align(HAlign::Left);
  pressed.connect([this] { open(); });
}

ChoiceList::~ChoiceList() = default;

std::span<const std::string_view> ChoiceList::style_kinds() const { return KINDS; }

int ChoiceList::add_item(ChoiceItem item) {
  _items.push_back(std::move(item));
  const int index = int(_items.size()) - 1;
  // Applies only to index 0, even if that item is disabled. After `select(-1)` on a filled list,
  // adding more items leaves nothing selected.
  if (_selected < 0 && index == 0) _selected = 0;
  // Needed even when the selection stays put, because the button's minimum width counts every
  // item.
  refresh_caption();
  if (_menu) _menu->update_minimum_size();
  return index;
}

int ChoiceList::add_item(std::string text, std::string id) {
  ChoiceItem item;
  item.text = std::move(text);
  item.id = std::move(id);
  return add_item(std::move(item));
}

// The selection is dropped before `refresh_caption`, which would otherwise index the emptied
// vector. The row widget is kept for the next `open`.
void ChoiceList::clear_items() {
  close();
  _items.clear();
  _selected = -1;
  _hot = -1;
  refresh_caption();
  if (_menu) _menu->update_minimum_size();
}

// Disabling takes the highlight off the item but leaves it selected if it was; the caption stays
// the same.
void ChoiceList::set_item_disabled(int index, bool disabled) {
  if (index < 0 || index >= item_count() || _items[std::size_t(index)].disabled == disabled) return;
  _items[std::size_t(index)].disabled = disabled;
  if (disabled && _hot == index) _hot = -1;
  if (_menu) _menu->redraw();
}

std::string ChoiceList::selected_id() const { return _selected >= 0 ? _items[std::size_t(_selected)].id : std::string(); }

// Accepts disabled items, unlike `choose`, so code can show a value the user can't pick.
void ChoiceList::select(int index) {
  if (index < -1 || index >= item_count() || index == _selected) return;
  _selected = index;
  refresh_caption();
  if (_menu) _menu->redraw();
}

// An empty id matches the first item added without one. True also means the item was already
// selected.
bool ChoiceList::select_id(std::string_view id) {
  for (int i = 0; i < item_count(); ++i)
    if (_items[std::size_t(i)].id == id) {
      select(i);
      return true;
    }
  return false;
}

void ChoiceList::refresh_caption() {
  set_text(_selected >= 0 ? _items[std::size_t(_selected)].text : std::string());
  update_minimum_size();
  redraw();
}

float ChoiceList::icon_max_width() const { return style_constant("icon_max_width"); }

// Only shrinks, keeping the aspect: a 64 by 32 icon at height 16 becomes 32 by 16, then a cap of
// 20 makes it 20 by 10. A height or cap of 0 means no limit.
glm::vec2 ChoiceList::icon_size(const ChoiceItem& it, float height) const {
  if (!it.icon) return {0.0f, 0.0f};
  glm::vec2 s = it.icon_region.empty() ? glm::vec2(it.icon->width(), it.icon->height()) : it.icon_region.size;
  if (s.x <= 0.0f || s.y <= 0.0f) return {0.0f, 0.0f};
  if (height > 0.0f && s.y > height) s *= height / s.y;
  const float cap = icon_max_width();
  if (cap > 0.0f && s.x > cap) s *= cap / s.x;
  return s;
}

// Dereferences the icon, so callers check that it is set first.
void ChoiceList::draw_icon(Canvas& canvas, const ChoiceItem& it, const Rect2& box) const {
  canvas.draw_texture(it.icon, box, style_colour("icon_color"), region_uv(*it.icon, it.icon_region));
}

// The one source of row height for drawing, hit tests and the minimum size, which keeps them
// aligned. With an "item_height" of 24 and a line height of 19.5, the text needs 27.5 and the row
// becomes 28.
float ChoiceList::row_height() const {
  const TextStyle st = caption_style(ButtonState::Normal);
  const float text = st.face().line_height(st.size) + 8.0f;
  return std::ceil(std::max(style_constant("item_height"), text));
}

// Takes the widest of all items, not just the selected one, so the button's minimum width stays
// the same when the choice changes.
glm::vec2 ChoiceList::content_minimum(float) const {
  const TextStyle st = caption_style(ButtonState::Normal);
  const float gap = style_constant("h_separation"), arrow = style_constant("arrow_size");
  const float line = text_block_size("", st).y;
  float widest = 0.0f, tallest = line;
  for (const ChoiceItem& it : _items) {
    float w = text_block_size(it.text, st).x;
    if (it.icon) {
      const glm::vec2 isz = icon_size(it, 0.0f);
      w += isz.x + gap;
      tallest = std::max(tallest, isz.y);
    }
    widest = std::max(widest, w);
  }
  return {widest + (arrow > 0.0f ? gap + arrow : 0.0f), tallest};
}

void ChoiceList::draw_content(Canvas& canvas, const Rect2& content, ButtonState state) {
  const float gap = style_constant("h_separation"), arrow = style_constant("arrow_size");
  Rect2 text = content;
  if (arrow > 0.0f) {
    // For an arrow size of 10 and a right edge of 200, the triangle spans x 190 to 200 and 3
    // pixels either side of the middle, its point downwards.
    const float cx = content.right() - arrow * 0.5f, cy = content.center().y, h = arrow * 0.3f;
    const glm::vec2 tri[3] = {{cx - arrow * 0.5f, cy - h}, {cx + arrow * 0.5f, cy - h}, {cx, cy + h}};
    canvas.fill_polygon(tri, style_colour("arrow_color"));
    text.size.x = std::max(0.0f, text.size.x - arrow - gap);
  }
  if (_selected >= 0) {
    const ChoiceItem& it = _items[std::size_t(_selected)];
    if (it.icon) {
      const glm::vec2 isz = icon_size(it, content.size.y);
      draw_icon(canvas, it, {{text.left(), content.top() + (content.size.y - isz.y) * 0.5f}, isz});
      text.position.x += isz.x + gap;
      text.size.x = std::max(0.0f, text.size.x - isz.x - gap);
    }
  }
  draw_caption(canvas, text, state);
}

void ChoiceList::on_visibility_changed() {
  if (!visible()) close();
}

// Finds the next enabled item after `from`, itself excluded, or -1 at the end. With the middle of
// three items disabled, `step(0, 1)` gives 2 and `step(2, 1)` gives -1. `by` must not be 0, or the
// loop may never end.
int ChoiceList::step(int from, int by) const {
  for (int i = from + by; i >= 0 && i < item_count(); i += by)
    if (!_items[std::size_t(i)].disabled) return i;
  return -1;
}

void ChoiceList::highlight(int index) {
  if (index == _hot) return;
  _hot = index;
  if (_menu) _menu->redraw();
}

void ChoiceList::open() {
  if (is_open() || _items.empty() || !tree()) return;
  if (!_popup) {
    _popup = make_child<Popup>(*this, "popup");
    _scroll = _popup->panel().make_child<ScrollArea>("Items");
    _menu = _scroll->make_child<Menu>(*this);
    // As wide as the list at least; as tall as every row (the panel's minimum has the width of
    // the rows and the bar, and no height of the rows, which scroll).
    _popup->size_wanted = [this] {
      const glm::vec2 panel = _popup->panel().combined_minimum_size();
      return glm::vec2(std::max(size().x, panel.x), panel.y + _menu->combined_minimum_size().y);
    };
  }
  // Starts on the selected item if it is enabled, else on the first enabled one, else on none.
  _hot = _selected >= 0 && !_items[std::size_t(_selected)].disabled ? _selected : step(-1, 1);
  _popup->open(_menu);
  _menu->redraw();
  if (_hot >= 0) {
    // Scrolling to the row waits for layout, since the row's place and the scroll area's size
    // aren't settled yet. `_hot` is tested again because it may have been cleared in between.
    ui()->after_layout(*_menu, [this] {
      if (_hot < 0) return;
      Rect2 r = _menu->row_rect(_hot);
      r.position += _menu->position();
      _scroll->ensure_visible(r);
    });
  }
}

void ChoiceList::close() {
  if (_popup) _popup->close();
}

bool ChoiceList::is_open() const { return _popup && _popup->is_open(); }

// Selection, caption and pop-up are settled before the signal, so a `chosen` handler sees the
// final state and may reopen or refill the list.
void ChoiceList::choose(int index) {
  if (index < 0 || index >= item_count() || _items[std::size_t(index)].disabled) return;
  _selected = index;
  refresh_caption();
  close();
  chosen.emit(index);
}

}  // namespace zel
