#pragma once
// The canvas test card: one 800 x 450 picture with every kind of 2D drawing the game uses,
// at known places, so that pixel checks and a person looking at the PNG can judge it. The
// card test draws it offscreen; the canvas benchmark builds its draw list.
#include <cmath>
#include <string>
#include <vector>

#include "engine/canvas/canvas.hpp"
#include "pixel_checks.hpp"

namespace zel::card {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 450;
constexpr float PI = 3.14159265f;

using namespace test::palette;
inline const Color OUTLINE = color_hex("#ff2fd0");  // the outlined lines' outline, unlike anything else

// Known places.
inline const Rect2 ROUNDED{20, 18, 160, 96};
constexpr float ROUNDED_RADIUS = 28;
inline const Rect2 NINE{204, 24, 36, 36};  // three times the 12 x 12 texture
inline const glm::vec2 STAR{318, 68};
constexpr float STAR_R = 50;
constexpr int STAR_SPIKES = 9;
inline const Rect2 DASHED{390, 26, 150, 80};
constexpr float DASH = 12, GAP = 8;
inline const Rect2 GRADIENT{564, 18, 216, 100};
inline const Rect2 CLIP{20, 134, 100, 96};
inline const glm::vec2 DISC{120, 182};
constexpr float DISC_R = 42;
inline const glm::vec2 ROTATED{140, 150};  // baseline start, turned 30 degrees clockwise
constexpr float ROTATED_ANGLE = PI / 6.0f;
constexpr int LINE_SIZES[5] = {12, 17, 24, 32, 48};
constexpr float LINE_BASELINES[5] = {262, 288, 322, 366, 428};
constexpr float LINE_X = 20;
inline const Rect2 HELP{392, 236, 390, 104};
constexpr int SPARKS = 240;
inline const glm::vec2 HISTORY{640, 356};
inline const std::string LINE = "TRANSIÇÃO · × — … → ⚠ 2ª";
inline float outline_for(int size) { return std::max(2.0f, std::floor(float(size) / 6.0f)); }

// The nine-patch texture: 12 x 12, 4-pixel corners in four colours, grey edges, dark centre.
inline TexturePtr nine_patch_texture() {
  Image img = Image::make(12, 12, 4, 255);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      uint8_t* p = img.at(x, y);
      bool l = x < 4, r = x >= 8, t = y < 4, b = y >= 8;
      uint8_t c[3] = {90, 90, 100};
      if (!l && !r && !t && !b) c[0] = c[1] = c[2] = 40;
      if (l && t) c[0] = 255, c[1] = 0, c[2] = 0;
      if (r && t) c[0] = 0, c[1] = 255, c[2] = 0;
      if (r && b) c[0] = 0, c[1] = 0, c[2] = 255;
      if (l && b) c[0] = 255, c[1] = 255, c[2] = 255;
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
  auto t = Texture::from_image(std::move(img), false);
  t->repeat = false;
  return t;
}

inline std::vector<glm::vec2> star_points(glm::vec2 c, float r, int spikes, float rotation) {
  std::vector<glm::vec2> pts;
  for (int i = 0; i < 2 * spikes; ++i) {
    float a = rotation + 2.0f * PI * float(i) / float(2 * spikes);
    float rad = i % 2 == 0 ? r : r * (0.48f + 0.08f * std::sin(1.7f * float(i)));
    pts.push_back(c + glm::vec2(std::cos(a), std::sin(a)) * rad);
  }
  return pts;
}

// The jigsaw outline of a puzzle piece: 22 points around the origin.
inline std::vector<glm::vec2> jigsaw(float hx, float hy, float tab) {
  std::vector<glm::vec2> pts{{-hx, -hy}, {hx, -hy}};
  for (int i = 0; i <= 8; ++i) {
    float a = -PI / 2 + PI * float(i) / 8.0f;
    pts.push_back({hx + std::cos(a) * tab, std::sin(a) * tab});
  }
  pts.push_back({hx, hy});
  pts.push_back({-hx, hy});
  for (int i = 0; i <= 8; ++i) {
    float a = PI / 2 - PI * float(i) / 8.0f;
    pts.push_back({-hx + std::cos(a) * 0.95f * tab, std::sin(a) * 0.95f * tab});
  }
  return pts;
}

struct Fonts {
  FontPtr body;     // lato-text.ttf, with the default font behind it
  FontPtr display;  // lato-display.ttf
  FontPtr condensed;
  FontPtr marker;  // CFF outlines
  static Fonts load() {
    return {Font::load("game/assets/ui/graffiti/lato-text.ttf"), Font::load("game/assets/ui/graffiti/lato-display.ttf"),
            Font::load("game/assets/ui/graffiti/condensed.ttf"), Font::load("game/assets/ui/graffiti/marker.ttf")};
  }
};

inline const char* const PARAGRAPH =
    "Toque no ritmo: cada comando é julgado pela batida mais próxima. No tempo vale cem pontos, bom vale "
    "setenta e cinco, cedo e tarde valem quarenta, fora não vale nada. A transição entre os movimentos passa "
    "pelas pontes do grafo, e o equilíbrio cai quando você força uma saída que o corpo não aceita. Se o "
    "equilíbrio acabar, o dançarino cai e precisa de duas batidas para se recuperar. Combine toprock, "
    "footwork, power e freeze para a nota de variedade; repita o mesmo passo e a composição perde força. "
    "Ação, atenção, função, coração: ç ã õ á é í ó ú â ê ô à ü.";

// Draws the card; the canvas should be fresh (no transform, opacity or clip pushed).
inline void draw(Canvas& c, const Fonts& f, const TexturePtr& nine) {
  c.fill_rect({0, 0, float(WIDTH), float(HEIGHT)}, BG);

  // Row 1: rounded box, nine-patch, star, dashed outline, diagonal gradient.
  c.draw_box(ROUNDED, BoxSkin::flat(YELLOW, Corners(ROUNDED_RADIUS), Margins(3), INK));
  c.draw_box(NINE, BoxSkin::nine_patch(nine, Margins(4)));
  auto star = star_points(STAR, STAR_R, STAR_SPIKES, -PI / 2);
  c.fill_polygon(star, PINK);
  c.draw_polyline(star, with_alpha(INK, 0.9f), 3.0f, true);
  glm::vec2 dashed[4] = {DASHED.position, {DASHED.right(), DASHED.top()}, DASHED.end(),
                         {DASHED.left(), DASHED.bottom()}};
  c.draw_dashed_polyline(dashed, CYAN, 3.0f, DASH, GAP);
  c.fill_gradient(GRADIENT, GRADIENT.position, GRADIENT.end(), ORANGE, CYAN);
  c.draw_text({194, 104}, "Ação!", {f.marker, 24, YELLOW, 3.0f, INK});

  // Row 2: a disc cut by a clip, a rotated label, a beat meter strip, puzzle pieces, a burst.
  c.push_clip(CLIP);
  c.fill_disc(DISC, DISC_R, GREEN);
  c.pop_clip();
  c.stroke_rect(CLIP, with_alpha(PAPER, 0.3f), 1.0f);
  c.push_rotate(ROTATED_ANGLE, ROTATED);
  TextStyle label{f.display, 26, PAPER, 3.0f, INK};
  c.draw_text(ROTATED, "GIRO 30°", label);
  c.pop_transform();

  // Beat meter: eight slanted pills with their counts, the lit one swollen, a ring with dots.
  const glm::vec2 meter{262, 138};
  const float h = 36, gap = 0.16f * h, pill_w = (270 - gap * 7) / 8, pill_h = 0.62f * h;
  TextStyle count{f.body, int(0.4f * h), PAPER, 2.0f, with_alpha(INK, 0.85f)};
  for (int i = 0; i < 8; ++i) {
    Rect2 r(meter.x + float(i) * (pill_w + gap), meter.y + (h - pill_h) / 2, pill_w, pill_h);
    bool lit = i == 2;
    if (lit) r = r.grown(0.12f * h * 0.6f);
    float s = 0.3f * r.size.y;
    glm::vec2 pill[4] = {{r.left() + s, r.top()}, {r.right(), r.top()}, {r.right() - s, r.bottom()},
                         {r.left(), r.bottom()}};
    Color col = lit ? blend(YELLOW, Color(1.0f), 0.2f) : i == 0 ? with_alpha(PINK, 0.55f) : with_alpha(INK, 0.82f);
    c.fill_polygon(pill, col);
    TextStyle t = count;
    if (lit) {
      t.color = with_alpha(Color(0, 0, 0, 1), 0.9f);
      t.outline_size = 0;
    }
    c.draw_text({r.center().x, r.center().y + 0.36f * float(count.size)}, std::to_string(i + 1), t, HAlign::Center);
  }
  glm::vec2 ring_c{meter.x + 2 * (pill_w + gap) + pill_w / 2, meter.y + h / 2};
  c.stroke_circle(ring_c, 0.9f * h, with_alpha(YELLOW, 0.55f), 2.5f, 28);
  for (int k = 0; k < 6; ++k) {
    float a = float(k) * PI / 3 + 0.4f;
    c.fill_disc(ring_c + glm::vec2(std::cos(a), std::sin(a)) * 1.15f * 0.9f * h, 0.05f * h * 1.6f,
                with_alpha(YELLOW, 0.7f));
  }
  c.draw_line({meter.x, meter.y + 0.97f * h}, {meter.x + 270, meter.y + 0.97f * h}, color_hex("#4c4430"), 2.0f);
  c.draw_line({meter.x, meter.y + 0.97f * h}, {meter.x + 110, meter.y + 0.97f * h}, YELLOW, 2.0f);

  // Puzzle pieces: a set piece with its shine, a ghost (dashed, restarting at each corner), a
  // crooked late piece with its crack.
  const float cell = 30;
  TextStyle piece_label{f.body, int(0.42f * cell), INK};
  struct Piece {
    float x;
    int cells;
    Color color;
    int kind;  // 0 set, 1 ghost, 2 late
    float tilt;
  } pieces[3] = {{262, 3, GREEN, 0, 0.0f}, {354, 2, CYAN, 1, 0.0f}, {416, 3, ORANGE, 2, 5.0f}};
  for (const Piece& p : pieces) {
    float hx = float(p.cells) * cell / 2 - 0.05f * cell, hy = cell / 2 - 0.05f * cell;
    glm::vec2 centre{p.x + float(p.cells) * cell / 2, 212};
    c.push_transform(Affine2::translation(centre) * Affine2::rotation(p.tilt * PI / 180.0f));
    auto outline = jigsaw(hx, hy, 0.2f * cell);
    if (p.kind == 1) {
      c.fill_polygon(outline, with_alpha(p.color, 0.12f));
      c.draw_dashed_polyline(outline, with_alpha(p.color, 0.9f), 2.0f, 5.0f, 5.0f);
    } else {
      c.fill_polygon(outline, p.kind == 0 ? blend(p.color, Color(1.0f), 0.2f) : p.color * glm::vec4(0.65f, 0.65f, 0.65f, 1));
      c.draw_polyline(outline, with_alpha(INK, 0.95f), 2.8f, true);
      if (p.kind == 0) c.draw_line({-0.7f * hx, -0.55f * hy}, {0.35f * hx, -0.55f * hy}, with_alpha(PAPER, 0.75f), 2.0f);
      if (p.kind == 2) {
        glm::vec2 crack[4] = {{-0.2f * hx, -hy}, {0, -0.2f * hy}, {-0.15f * hx, 0.25f * hy}, {0.1f * hx, hy}};
        c.draw_polyline(crack, with_alpha(INK, 0.85f), 2.0f);
      }
      c.draw_text({0, 0.36f * float(piece_label.size)}, p.kind == 0 ? "windmill" : "freeze", piece_label,
                  HAlign::Center);
    }
    c.pop_transform();
  }

  // A burst: star, rings, a spray of sparks and drips.
  const glm::vec2 burst{640, 186};
  auto burst_star = star_points(burst, 30, 9, 0.3f);
  c.fill_polygon(burst_star, with_alpha(YELLOW, 0.85f));
  c.draw_polyline(burst_star, with_alpha(INK, 0.9f), 3.0f, true);
  c.stroke_circle(burst, 38, with_alpha(PAPER, 0.9f), 3.0f, 40);
  c.stroke_circle(burst, 50, with_alpha(CYAN, 0.6f), 2.0f, 40);
  const Color sparks[4] = {YELLOW, PINK, CYAN, PAPER};
  for (int i = 0; i < SPARKS; ++i) {
    float a = 2.0f * PI * float(i) / float(SPARKS) + 0.15f * std::sin(float(i) * 12.9898f);
    float d = 58.0f + 40.0f * (0.5f + 0.5f * std::sin(float(i) * 78.233f));
    float r = 1.2f + 2.2f * (0.5f + 0.5f * std::sin(float(i) * 3.1f));
    glm::vec2 p = burst + glm::vec2(std::cos(a) * d * 1.5f, std::sin(a) * d * 0.45f);
    c.fill_disc(p, r, with_alpha(sparks[i % 4], 0.9f));
  }
  for (int i = 0; i < 4; ++i) {
    glm::vec2 top = burst + glm::vec2(-27.0f + 18.0f * float(i), 34);
    c.draw_line(top, top + glm::vec2(0, 14.0f + 4.0f * float(i)), YELLOW, 3.0f);
    c.fill_disc(top + glm::vec2(0, 14.0f + 4.0f * float(i)), 2.7f, YELLOW);
  }

  // Row 3: the outlined line at five sizes, and a help-card paragraph beside the small ones.
  for (int i = 0; i < 5; ++i) {
    TextStyle s{f.body, LINE_SIZES[i], PAPER, outline_for(LINE_SIZES[i]), OUTLINE, {1, 2}, with_alpha(INK, 0.7f)};
    c.draw_text({LINE_X, LINE_BASELINES[i]}, LINE, s);
  }
  // A command history beside the large lines.
  const char* history[7] = {"No tempo  +100  windmill", "Bom  +75  six step", "Cedo  +40  baby freeze",
                            "Tarde  +40  coffee grinder", "Fora  +0  flare", "No tempo  +100  toprock",
                            "Bom  +75  transição"};
  const Color grades[7] = {GREEN, CYAN, ORANGE, ORANGE, PINK, GREEN, CYAN};
  for (int i = 0; i < 7; ++i) {
    TextStyle s{f.body, 11, grades[i], 2.0f, with_alpha(INK, 0.85f)};
    c.draw_text({HISTORY.x, HISTORY.y + 13.0f * float(i)}, history[i], s);
  }
  BoxSkin panel = BoxSkin::flat(with_alpha(INK, 0.8f), Corners(8), Margins(1), with_alpha(CYAN, 0.6f));
  c.draw_box(HELP, panel);
  TextStyle small{f.condensed, 10, PAPER, 1.5f, INK, {1.0f, 1.0f}, with_alpha(Color(0, 0, 0, 1), 0.6f)};
  c.push_clip(HELP.grown(-2));
  c.draw_text_box(HELP.grown(-8, -6, -8, -4), PARAGRAPH, small, {HAlign::Left, VAlign::Center, TextWrap::WordSmart});
  c.pop_clip();
}

}  // namespace zel::card
