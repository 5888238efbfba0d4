/*
 * Ties a layer to the UiSystem of the tree it enters and turns changes into flags that the
 * system's layout and draw passes read later; nothing is placed or drawn here.
 */
#include "engine/ui/ui_layer.hpp"

#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

UiLayer::UiLayer(std::string name, int layer) : Node(std::move(name)), _layer(layer) {
  _order_connection = child_order_changed.connect([this] {
    _kids.invalidate();
    queue_layout();
    redraw();
  });
}

UiLayer::~UiLayer() = default;

void UiLayer::set_layer(int layer) { _layer = layer; }

void UiLayer::set_visible(bool v) {
  if (v == _visible) return;
  _visible = v;
  // Focus, hover and held pointers must not stay on widgets that are now hidden.
  if (!v && _system) _system->drop_layer(*this);
}

void UiLayer::set_offset(glm::vec2 offset) {
  if (offset == _offset) return;
  _offset = offset;
  redraw();
}

glm::vec2 UiLayer::size() const { return _system ? _system->view_size() : glm::vec2(0.0f); }

UiSystem* UiLayer::ui() const { return _system; }

void UiLayer::queue_layout() {
  // The first flag asks for the direct widgets to be placed, the second makes the layout pass look
  // at this layer.
  _arrange_queued = true;
  _layout_dirty = true;
}

void UiLayer::on_enter_tree() {
  _system = &tree()->ui();
  _system->add_layer(this);
  queue_layout();
  redraw();
}

void UiLayer::on_exit_tree() {
  if (_system) _system->remove_layer(this);
  _system = nullptr;
  _list.reset();
}

}  // namespace zel
