// Building the draw list of the canvas test card (the 800 x 450 card the canvas test draws:
// five outlined text lines, a wrapped help paragraph with outline and shadow, the beat meter,
// puzzle pieces, a burst of sparks and the reference shapes), glyphs already in the atlas, as
// every frame after the first does. Counters: the glyph quads and the shape calls of one card.
#include <benchmark/benchmark.h>

#include "../tests/engine/canvas_card.hpp"
#include "engine/canvas/batch_canvas.hpp"
#include "engine/canvas/recording_canvas.hpp"

namespace {

// One frame's card, kept out of line so instruction counts can be taken of it alone
// (valgrind --tool=callgrind --toggle-collect='*build_card*').
[[gnu::noinline]] void build_card(zel::BatchCanvas& canvas, const zel::card::Fonts& fonts,
                                  const zel::TexturePtr& nine) {
  canvas.begin();
  zel::card::draw(canvas, fonts, nine);
}

void canvas_card_draw_list(benchmark::State& state) {
  static const zel::card::Fonts fonts = zel::card::Fonts::load();  // loaded once, as the game does
  static const zel::TexturePtr nine = zel::card::nine_patch_texture();
  zel::BatchCanvas canvas;
  zel::card::draw(canvas, fonts, nine);  // fills the glyph atlas once
  canvas.begin();
  for (auto _ : state) {
    build_card(canvas, fonts, nine);
    benchmark::DoNotOptimize(canvas.list().indices.data());
  }
  uint64_t glyph_quads = 0;
  for (const auto& v : canvas.list().vertices)
    glyph_quads += v.mode == uint8_t(zel::VertexMode::Coverage) || v.mode == uint8_t(zel::VertexMode::Distance);
  zel::RecordingCanvas rec;
  zel::card::draw(rec, fonts, nine);
  double shapes = double(rec.ops().size() - rec.ops_of(zel::CanvasOp::Kind::Text).size());
  state.counters["glyphs"] = double(glyph_quads / 4);
  state.counters["shapes"] = shapes;
  state.counters["triangles"] = double(canvas.list().triangle_count());
  state.counters["batches"] = double(canvas.list().commands.size());
}

}  // namespace

BENCHMARK(canvas_card_draw_list)->Unit(benchmark::kMicrosecond);
