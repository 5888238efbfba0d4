/*
 * Lays a full-view backdrop holding the panel over the screen while the pop-up is open, and hides
 * both again on close. Opening copies the opener's skin and queues a layout, in which the backdrop
 * sizes and places the panel against the opener's global rectangle. Outside presses, ui_cancel and
 * a hidden opener all end in close(), which passes the focus back before it emits closed.
 */
#include "engine/ui/popup.hpp"

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

// The whole view under the panel: places the panel, and closes the pop-up on a press outside it
// or on ui_cancel coming up from inside.
class Popup::Backdrop : public Widget {
 public:
  explicit Backdrop(Popup& popup) : Widget("Backdrop"), _popup(popup) {}

 protected:
  void arrange() override {
    Widget* panel = _popup._panel;
    if (!panel) return;
    const glm::vec2 view = size();
    const Rect2 at = _popup._opener.global_rect();
    glm::vec2 want = glm::max(_popup.size_wanted ? _popup.size_wanted() : glm::vec2(0.0f), panel->combined_minimum_size());
    want.x = std::min(want.x, view.x);
    const float below = view.y - at.bottom(), above = at.top();
    float y;
    // For example, with a view 600 high and an opener from 500 to 530, 70 is free below and 500
    // above: a panel 50 high goes below, one 200 high goes above at y = 300.
    if (want.y <= below || below >= above) {
      want.y = std::min(want.y, std::max(0.0f, below));
      y = at.bottom();
    } else {
      want.y = std::min(want.y, above);
      y = at.top() - want.y;
    }
    const float x = std::clamp(at.left(), 0.0f, std::max(0.0f, view.x - want.x));
    fit_child(*panel, {x, y, want.x, want.y});
  }

  void on_input(DeviceEvent& e) override {
    using K = DeviceEvent::Kind;
    if (e.kind() == K::MouseButton || e.kind() == K::Touch) {
      e.claim();
      if (e.is_pressed()) _popup.close();
      return;
    }
    if (e.kind() == K::MouseMotion || e.kind() == K::Drag || e.kind() == K::Magnify) {
      e.claim();
      return;
    }
    if (!tree()) return;
    const ActionMap& map = tree()->input().actions();
    if (ActionMatch m = map.match(e, "ui_cancel"); m.matched) {
      e.claim();
      if (m.pressed) _popup.close();
      return;
    }
    // The focus stays inside while the pop-up is open.
    for (const char* action : {"ui_up", "ui_down", "ui_left", "ui_right", "ui_next", "ui_previous"})
      if (map.matches(e, action)) {
        e.claim();
        return;
      }
  }

 private:
  Popup& _popup;
};

Popup::Popup(Widget& opener, std::string_view skin)
    : UiLayer("Popup", UiSystem::POPUP_LAYER), _opener(opener), _skin(skin) {
  set_visible(false);
  _backdrop = make_child<Backdrop>(*this);
  _backdrop->set_anchor_preset(AnchorPreset::FullRect);
  _panel = _backdrop->make_child<SkinPanel>("Panel");
  _opener_hidden = opener.visibility_changed.connect([this] {
    if (!_opener.visible()) close();
  });
}

Popup::~Popup() = default;

void Popup::open(Widget* focus) {
  if (is_open()) return;
  if (const BoxSkin* s = _opener.style_skin(_skin)) _panel->set_skin(*s);
  set_visible(true);
  _backdrop->queue_layout();
  redraw();
  if (focus) focus->grab_focus();
}

void Popup::close() {
  if (!is_open()) return;
  UiSystem* s = ui();
  // Read before hiding, so that hiding cannot change the answer.
  Widget* owner = s ? s->focus_owner() : nullptr;
  const bool focus_inside = owner && is_ancestor_of(owner);
  set_visible(false);
  // An ownerless focus also returns to the opener; focus held by a widget elsewhere stays there.
  if (focus_inside || (s && !s->focus_owner())) _opener.grab_focus();
  // Emitted last, when is_open() is already false, so a handler may open the pop-up again.
  closed.emit();
}

void Popup::on_exit_tree() {
  // Hides directly instead of through close(): closed is not emitted and the focus is not handed
  // over here.
  set_visible(false);
  UiLayer::on_exit_tree();
}

}  // namespace zel
