// Layout and drawing of a 200-widget screen: four columns of skinned panels, each panel a
// column of a title and three rows of a label and a button, in the default style set,
// at 1280 x 720. A frame is the UI system's layout pass and the draw lists it hands the
// renderer (UiSystem::draw), glyphs already in the atlas as after the first frame.
//   forced:    every widget's minimum size thrown away and the view's width changed, so every
//              text is measured and every widget placed and drawn again;
//   one_label: one value label changes its text, as the HUD's score does every frame;
//   unchanged: nothing changed since the last frame.
// Counters: the widgets on the screen (every one counted: boxes, panels, labels, buttons) and
// the layout steps (arrange calls) of one frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/scene/tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/ui_system.hpp"

namespace {

using namespace zel;

struct Screen {
  SceneTree tree;
  std::vector<Widget*> widgets;
  std::vector<TextLabel*> labels;

  Screen() {
    tree.ui().set_view_size({1280, 720});
    auto* layer = tree.root()->make_child<UiLayer>("Screen");
    auto* root = add(layer->make_child<MarginBox>());
    root->set_anchor_preset(AnchorPreset::FullRect);
    root->set_margins(Margins(16));
    auto* columns = add(root->make_child<Row>());
    for (int c = 0; c < 4; ++c) {
      auto* col = add(columns->make_child<Column>());
      col->set_h_expand(true);
      for (int p = 0; p < 4; ++p) {
        auto* panel = add(col->make_child<SkinPanel>());
        auto* inner = add(panel->make_child<Column>());
        add(inner->make_child<TextLabel>("Painel " + std::to_string(c * 4 + p + 1)));
        for (int r = 0; r < 3; ++r) {
          auto* row = add(inner->make_child<Row>());
          auto* label = add(row->make_child<TextLabel>("Movimento " + std::to_string(r * 25)));
          label->set_h_expand(true);
          labels.push_back(label);
          add(row->make_child<PushButton>("Ver"));
        }
      }
    }
    add(columns->make_child<TextLabel>("v1"));
    add(columns->make_child<TextLabel>("ok"));
    FrameDescription first;
    tree.ui().draw(first);  // the first frame fills the glyph atlas
  }
  template <class T>
  T* add(T* w) {
    widgets.push_back(w);
    return w;
  }
  // Kept out of line so instruction counts can be taken of it alone
  // (valgrind --tool=callgrind --toggle-collect='*ui_frame*').
  [[gnu::noinline]] std::size_t ui_frame() {
    FrameDescription f;
    tree.ui().draw(f);
    return f.canvas_layers.size();
  }
  std::size_t frame() { return ui_frame(); }
};

void report(benchmark::State& state, Screen& s, std::uint64_t layouts_before, std::int64_t frames) {
  state.counters["widgets"] = double(s.widgets.size());
  state.counters["arranges"] = double(s.tree.ui().layout_count() - layouts_before) / double(std::max<std::int64_t>(1, frames));
}

void ui_screen_forced(benchmark::State& state) {
  Screen s;
  const auto before = s.tree.ui().layout_count();
  bool wide = false;
  for (auto _ : state) {
    for (Widget* w : s.widgets) w->update_minimum_size();
    wide = !wide;
    s.tree.ui().set_view_size({wide ? 1280.0f : 1279.0f, 720.0f});
    benchmark::DoNotOptimize(s.frame());
  }
  report(state, s, before, state.iterations());
}

void ui_screen_one_label(benchmark::State& state) {
  Screen s;
  const auto before = s.tree.ui().layout_count();
  int n = 0;
  for (auto _ : state) {
    s.labels[5]->set_text("Pontos " + std::to_string(1000 + (n++ % 9000)));
    benchmark::DoNotOptimize(s.frame());
  }
  report(state, s, before, state.iterations());
}

void ui_screen_unchanged(benchmark::State& state) {
  Screen s;
  const auto before = s.tree.ui().layout_count();
  for (auto _ : state) benchmark::DoNotOptimize(s.frame());
  report(state, s, before, state.iterations());
}

}  // namespace

BENCHMARK(ui_screen_forced)->Unit(benchmark::kMicrosecond);
BENCHMARK(ui_screen_one_label)->Unit(benchmark::kMicrosecond);
BENCHMARK(ui_screen_unchanged)->Unit(benchmark::kMicrosecond);
