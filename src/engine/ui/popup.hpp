#pragma once
// Pop-ups: a panel shown over every screen layer (a UI layer of its own at
// UiSystem::POPUP_LAYER), placed below the widget that opened it, or above it when there is more
// room there, and kept inside the view. While it is open a backdrop covers the whole view: a
// press outside the panel closes the pop-up and goes no further, and nothing behind the pop-up
// gets the pointer. ui_cancel reaching the panel (the focus is inside while it is open) closes
// it too, and so does the opener hiding or leaving the tree; the focus moves (ui_up ... ui_next)
// that the content leaves unused go no further, so the focus stays inside. When it closes with the focus
// inside, the focus goes back to the opener.
//
// The pop-up is a node under its opener, so it goes with it. Its panel (SkinPanel) holds the
// content and takes its skin from the opener's looks (the opener names the skin); its size is
// `size_wanted` (by default the panel's minimum), at most the room there is.
#include <functional>

#include "engine/ui/containers.hpp"
#include "engine/ui/ui_layer.hpp"

namespace zel {

class Popup : public UiLayer {
 public:
  // `skin`: the opener's skin item the panel is drawn with.
  Popup(Widget& opener, std::string_view skin);
  ~Popup() override;
  std::string_view type_name() const override { return "Popup"; }

  SkinPanel& panel() const { return *_panel; }
  Widget& opener() const { return _opener; }

  // Shows the pop-up and gives `focus` (a widget inside the panel) the focus.
  void open(Widget* focus);
  void close();
  bool is_open() const { return visible(); }

  std::function<glm::vec2()> size_wanted;
  Signal<> closed;

 protected:
  void on_exit_tree() override;

 private:
  class Backdrop;
  Widget& _opener;
  std::string _skin;
  Backdrop* _backdrop;
  SkinPanel* _panel;
  ScopedConnection _opener_hidden;
};

}  // namespace zel
