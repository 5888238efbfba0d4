#pragma once
// A scene tree with one UI layer for the toolkit's tests: frames, injected input and a
// recording of what the layer draws.
#include <string>
#include <vector>

#include "engine/canvas/recording_canvas.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel::test {

struct UiScene {
  SceneTree tree;
  UiLayer* layer;

  explicit UiScene(glm::vec2 view = {800, 600}) {
    tree.ui().set_view_size(view);
    layer = tree.root()->make_child<UiLayer>("Layer");
  }
  UiSystem& ui() { return tree.ui(); }

  template <class T, class... A>
  T* add(A&&... args) {
    return layer->make_child<T>(std::forward<A>(args)...);
  }

  // One frame: input, the tree's frame (process, timelines, deferred calls), then layout.
  void frame(double delta = 1.0 / 60.0) {
    tree.input().begin_frame();
    tree.process_frame(delta);
    tree.ui().layout();
  }

  RecordingCanvas draw() {
    RecordingCanvas c;
    tree.ui().draw_layer(*layer, c);
    return c;
  }

  void send(DeviceEvent e) {
    tree.input().inject(std::move(e));
    tree.input().flush_buffered();
  }
  void move_mouse(glm::vec2 p) { send(DeviceEvent::MouseMotion{p}); }
  void mouse_button(glm::vec2 p, bool pressed, MouseButtonId b = MouseButtonId::Left) {
    send(DeviceEvent::MouseButton{int(b), pressed, p});
  }
  void click(glm::vec2 p) {
    move_mouse(p);
    mouse_button(p, true);
    mouse_button(p, false);
  }
  void touch(int finger, glm::vec2 p, bool pressed, bool cancelled = false) {
    send(DeviceEvent::Touch{finger, p, pressed, cancelled});
  }
  void key(KeyId k, bool pressed = true, KeyMods mods = {}) {
    DeviceEvent::Key e{k, k, pressed, false, mods};
    send(e);
  }
  void tap_key(KeyId k, KeyMods mods = {}) {
    key(k, true, mods);
    key(k, false, mods);
  }
  void pad(PadButtonId b, bool pressed = true) { send(DeviceEvent(DeviceEvent::PadButton{int(b), pressed}, 1)); }
};

// A node that records what reaches late_input (and what the UI left unclaimed).
class LateProbe : public Node {
 public:
  LateProbe() : Node("LateProbe") {}
  void late_input(DeviceEvent& e) override { events.push_back(e.kind()); }
  std::vector<DeviceEvent::Kind> events;
  bool saw(DeviceEvent::Kind k) const {
    for (auto e : events)
      if (e == k) return true;
    return false;
  }
};

}  // namespace zel::test
