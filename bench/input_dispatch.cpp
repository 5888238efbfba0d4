// One key event from the input queue to the end of its dispatch: taken into an action map that
// holds the training scene's 29 input actions (keys, logical calibration keys, pad buttons and
// stick axes) besides the interface actions, then through the three stages of a 200-node tree in
// which a touch-pad node looks at every event first, the interface hook tries its eight actions,
// and an input-mapper node classifies the event against the rhythm, move and system actions.
// Presses and releases alternate; the figure is per event.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"

namespace {

using namespace zel;
using B = InputBinding;

struct ActionDef {
  const char* name;
  std::vector<B> bindings;
};

std::vector<ActionDef> training_actions() {
  auto key = [](char c) { return B::physical_key(key_for_char(char32_t(c))); };
  auto pad = [](PadButtonId b) { return B::pad_button(b); };
  return {
      {"zv_toprock", {key('J'), pad(PadButtonId::A)}},
      {"zv_footwork", {key('K'), pad(PadButtonId::B)}},
      {"zv_power", {key('L'), pad(PadButtonId::X)}},
      {"zv_freeze", {key('I'), pad(PadButtonId::Y)}},
      {"zv_cancel", {key('U'), pad(PadButtonId::RightStick)}},
      {"zv_mod_a", {key('Q'), pad(PadButtonId::LeftShoulder)}},
      {"zv_mod_b", {key('E'), pad(PadButtonId::RightShoulder)}},
      {"zv_left", {key('A'), B::physical_key(KeyId::Left), pad(PadButtonId::DpadLeft), B::pad_axis(PadAxisId::LeftX, -1)}},
      {"zv_right", {key('D'), B::physical_key(KeyId::Right), pad(PadButtonId::DpadRight), B::pad_axis(PadAxisId::LeftX, 1)}},
      {"zv_up", {key('W'), B::physical_key(KeyId::Up), pad(PadButtonId::DpadUp), B::pad_axis(PadAxisId::LeftY, -1)}},
      {"zv_down", {key('S'), B::physical_key(KeyId::Down), pad(PadButtonId::DpadDown), B::pad_axis(PadAxisId::LeftY, 1)}},
      {"zv_restart", {key('R'), pad(PadButtonId::Start)}},
      {"zv_metronome", {key('M'), pad(PadButtonId::Back)}},
      {"zv_help", {B::physical_key(KeyId::F1)}},
      {"zv_anticipation", {B::physical_key(KeyId::F2)}},
      {"zv_latency", {B::physical_key(KeyId::F3)}},
      {"zv_experimental", {B::physical_key(KeyId::F4)}},
      {"zv_reference", {B::physical_key(KeyId::F5)}},
      {"zv_rhythm_highway", {B::physical_key(KeyId::F6)}},
      {"zv_camera", {key('C')}},
      {"zv_touch", {key('V')}},
      {"zv_touch_mode", {key('B')}},
      {"zv_contacts", {B::physical_key(KeyId::F8)}},
      {"zv_diagnostics", {B::physical_key(KeyId::F9)}},
      {"zv_calib_down", {B::logical_key(KeyId::BracketLeft), B::logical_key(KeyId::Minus), B::logical_key(KeyId::KpSubtract)}},
      {"zv_calib_up",
       {B::logical_key(KeyId::BracketRight), B::logical_key(KeyId::Equal), B::logical_key(KeyId::Plus),
        B::logical_key(KeyId::KpAdd)}},
      {"zv_calib_reset", {B::logical_key(KeyId::Digit0), B::logical_key(KeyId::Kp0)}},
      {"zv_rhythm", {B::physical_key(KeyId::Space), pad(PadButtonId::LeftStick)}},
      {"zv_rhythm_right", {key('G'), pad(PadButtonId::Misc1)}},
  };
}

// Classifies every event that reaches it, as the game's input mapper does.
class Classifier : public Node {
 public:
  explicit Classifier(std::vector<std::string> order) : Node("InputMapper"), _order(std::move(order)) {}
  void late_input(DeviceEvent& e) override {
    if (e.is_echo()) return;
    const ActionMap& map = tree()->input().actions();
    for (const auto& name : _order) {
      if (map.is_press(e, name)) {
        ++hits;
        e.claim();
        return;
      }
    }
  }
  long hits = 0;

 private:
  std::vector<std::string> _order;
};

// Looks at every event before the interface and takes only touches.
class TouchPad : public Node {
 public:
  TouchPad() : Node("TouchControls") {}
  void early_input(DeviceEvent& e) override {
    if (e.kind() == DeviceEvent::Kind::Touch || e.kind() == DeviceEvent::Kind::Drag) e.claim();
  }
};

void BM_KeyEventDispatch(benchmark::State& state) {
  SceneTree tree;
  ActionMap& map = tree.input().actions();
  // Held modifiers and directions issue nothing of their own: the classifier skips them.
  const std::set<std::string> held = {"zv_mod_a", "zv_mod_b", "zv_left", "zv_right", "zv_up", "zv_down"};
  std::vector<std::string> order;
  for (const auto& a : training_actions()) {
    map.add_action(a.name, 0.2f);
    for (const auto& b : a.bindings) map.add_binding(a.name, b);
    if (!held.count(a.name)) order.push_back(a.name);
  }
  // 200 nodes: the root; the session with the mapper, a HUD of six nodes and nine subtrees of
  // 21 nodes; the touch layer with its pad, added last so that it sees events first.
  Node* session = tree.root()->make_child<Node>("TrainingSession");
  auto* mapper = session->make_child<Classifier>(order);
  Node* hud = session->make_child<Node>("Hud");
  for (int i = 0; i < 5; ++i) hud->make_child<Node>("Widget");
  for (int g = 0; g < 9; ++g) {
    Node* group = session->make_child<Node>("Group");
    for (int i = 0; i < 4; ++i) {
      Node* mid = group->make_child<Node>("Part");
      for (int j = 0; j < 4; ++j) mid->make_child<Node>("Leaf");
    }
  }
  Node* layer = session->make_child<Node>("TouchLayer");
  layer->make_child<TouchPad>();
  if (tree.root()->find_all<Node>().size() + 1 != 200) state.SkipWithError("the tree is not 200 nodes");
  long count = 0;
  static const char* ui[] = {"ui_accept", "ui_cancel", "ui_up", "ui_down", "ui_left", "ui_right", "ui_next", "ui_previous"};
  tree.set_gui_input([&](DeviceEvent& e) {
    for (const char* a : ui) {
      if (map.is_press(e, a)) return;
    }
  });
  bool pressed = false;
  for (auto _ : state) {
    pressed = !pressed;
    tree.input().inject(DeviceEvent::key(KeyId::J, pressed));
    tree.input().begin_frame();
    ++count;
  }
  state.SetItemsProcessed(count);
  state.counters["commands"] = double(mapper->hits);
}
BENCHMARK(BM_KeyEventDispatch);

}  // namespace
