// Laying out the training help card: 60 lines of BBCode (a bold coloured title, key lines with
// bold keys, a pending word in colour, the credits with their links), 720 pixels wide with the
// normal font at 18 and the bold at 19 (12 and 13 units at 1.5), a fixed height of 420 that
// scrolls. Glyphs are in the atlas already, as after the first frame.
//   set_text:  a new text (it differs from the last in one character), read and laid out;
//   width:     the same text laid out again at another width (the view resized);
//   same_text: the same text set again and a frame drawn through the UI system; the counters
//              show that nothing was laid out or arranged.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/scene/tree.hpp"
#include "engine/ui/markup_text.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/ui_system.hpp"

namespace {

using namespace zel;

std::string help_card(char mark) {
  std::string t = "[b][color=#ffc400]Controles — catálogo padrão " + std::string(1, mark) + "[/color][/b]\n";
  t += "Botões do controle entre colchetes; direção por WASD, D-pad ou analógico.\n";
  const char* keys[][2] = {{"J (A)", "toprock"}, {"K (B)", "footwork"}, {"I (Y)", "freeze"}, {"L (X)", "power move"}};
  for (int i = 0; i < 40; ++i) {
    const auto& k = keys[i % 4];
    t += std::string("[b]") + k[0] + "[/b] " + k[1] + " de pé; com [b]Seta baixo[/b] no chão; fica [color=#ffd54f]pendente[/color] até a porta\n";
  }
  t += "\n[b][color=#f02b9a]Créditos[/color][/b]\n";
  for (int i = 0; i < 15; ++i)
    t += "[b]Autor " + std::to_string(i) + "[/b] · trilha e sons [url=https://zelvora.example/autor/" + std::to_string(i) +
         "]zelvora.example/autor[/url]\n";
  t += "[b][color=#f02b9a]Obrigado por dançar![/color][/b]";
  return t;
}

struct Card {
  SceneTree tree;
  MarkupText* text;
  Card() {
    tree.ui().set_view_size({1280, 720});
    auto* layer = tree.root()->make_child<UiLayer>("Hud");
    text = layer->make_child<MarkupText>(help_card('a'));
    text->set_normal_font_size(18);
    text->set_bold_font_size(19);
    text->set_rect({280, 90, 720, 420});
    FrameDescription first;
    tree.ui().draw(first);  // fills the glyph atlas
  }
};

void markup_help_card_set_text(benchmark::State& state) {
  Card c;
  const std::string texts[2] = {help_card('b'), help_card('c')};
  const auto before = c.text->layout_count();
  int n = 0;
  for (auto _ : state) {
    c.text->set_text(texts[n++ & 1]);
    benchmark::DoNotOptimize(c.text->content_height());
  }
  state.counters["lines"] = 60;
  state.counters["layouts"] = double(c.text->layout_count() - before) / double(state.iterations());
}

void markup_help_card_width(benchmark::State& state) {
  Card c;
  int n = 0;
  for (auto _ : state) {
    c.text->set_size({(n++ & 1) ? 720.0f : 719.0f, 420.0f});
    benchmark::DoNotOptimize(c.text->content_height());
  }
}

void markup_help_card_same_text(benchmark::State& state) {
  Card c;
  const std::string same = c.text->text();
  const auto layouts = c.text->layout_count();
  const auto arranges = c.tree.ui().layout_count();
  for (auto _ : state) {
    c.text->set_text(same);
    FrameDescription f;
    c.tree.ui().draw(f);
    benchmark::DoNotOptimize(f.canvas_layers.size());
  }
  state.counters["layouts"] = double(c.text->layout_count() - layouts);
  state.counters["arranges"] = double(c.tree.ui().layout_count() - arranges);
}

}  // namespace

BENCHMARK(markup_help_card_set_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(markup_help_card_width)->Unit(benchmark::kMicrosecond);
BENCHMARK(markup_help_card_same_text)->Unit(benchmark::kMicrosecond);
