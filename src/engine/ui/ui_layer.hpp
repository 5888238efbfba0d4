#pragma once
// A UI layer: the node the widgets under it draw into one 2D layer with.
//
// The layer number orders the layers: below 0 they are drawn behind the 3D view, from 0 up in
// front of it, higher numbers over lower; layers with the same number draw in the order they
// entered the tree (the touch pad and then the rhythm highway view on layer 2). Pointer hit
// tests start at the top layer. The layer's rectangle is the view (UiSystem::view_size) moved
// by its offset: the widgets directly under it anchor to it, and the offset moves everything
// drawn and hit. A hidden layer draws nothing and takes no input.
//
// The layer keeps the draw list it made last and builds a new one only after something under it
// changed (Widget::redraw), so a screen where nothing changes costs nothing to draw.
#include <memory>

#include "engine/canvas/batch_canvas.hpp"
#include "engine/scene/node.hpp"
#include "engine/ui/ui_children.hpp"

namespace zel {

class UiSystem;

class UiLayer : public Node {
 public:
  explicit UiLayer(std::string name = "UiLayer", int layer = 0);
  ~UiLayer() override;
  std::string_view type_name() const override { return "UiLayer"; }

  int layer() const { return _layer; }
  void set_layer(int layer);
  bool visible() const { return _visible; }
  void set_visible(bool visible);
  glm::vec2 offset() const { return _offset; }
  void set_offset(glm::vec2 offset);

  // The view's size (the layer's rectangle starts at `offset`).
  glm::vec2 size() const;
  UiSystem* ui() const;

  void redraw() { _redraw = true; }
  // Places the widgets directly under the layer again at the next layout pass.
  void queue_layout();
  bool needs_layout() const { return _layout_dirty; }
  bool needs_redraw() const { return _redraw; }
  // Times the layer built its draw list.
  std::uint64_t draw_count() const { return _draw_count; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  friend class UiSystem;
  friend class Widget;

  int _layer;
  bool _visible = true;
  glm::vec2 _offset{0.0f};
  bool _layout_dirty = true;
  bool _arrange_queued = true;
  bool _redraw = true;
  std::uint64_t _order = 0;  // when it entered the tree
  std::uint64_t _draw_count = 0;
  UiSystem* _system = nullptr;
  BatchCanvas _canvas;
  std::shared_ptr<const DrawList> _list;
  ScopedConnection _order_connection;
  UiChildCache _kids;
};

}  // namespace zel
