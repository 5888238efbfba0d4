#pragma once
// The widget gallery: one 1280 x 720 screen with every widget of the toolkit in a style set of
// its own, with two panel variants and two button variants on nine-patch skins made here, the
// five button states side by side, the focus frame, tick boxes, a toggle group, labels with
// every text rule, image fits, boxes and a tooltip. The gallery test draws it offscreen and
// checks pixels at the places named here.
#include <cmath>
#include <string>

#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "pixel_checks.hpp"
#include "ui_scene.hpp"

namespace zel::gallery {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

using namespace test::palette;
inline const Color PURPLE = color_hex("#5b2a86");

// A grey-scale image drawn from a signed distance: white inside, a darker rim of `rim` pixels,
// transparent outside, antialiased over one pixel; tints colour it.
template <class Dist>
TexturePtr shape_texture(int w, int h, float rim, float rim_grey, Dist dist) {
  Image img = Image::make(w, h, 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float d = dist(float(x) + 0.5f, float(y) + 0.5f);  // < 0 inside
      float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
      float inner = std::clamp(-d - rim + 0.5f, 0.0f, 1.0f);
      float grey = rim_grey + (1.0f - rim_grey) * inner;
      // A soft light band across the top third, as paint catches light.
      if (y < h / 3) grey = std::min(1.0f, grey * (1.0f + 0.06f * inner));
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = uint8_t(std::lround(grey * 255.0f));
      p[3] = uint8_t(std::lround(cover * 255.0f));
    }
  auto t = Texture::from_image(std::move(img), false);
  t->repeat = false;
  return t;
}

inline float rounded_box(float x, float y, float w, float h, float r) {
  float qx = std::abs(x - w * 0.5f) - (w * 0.5f - r), qy = std::abs(y - h * 0.5f) - (h * 0.5f - r);
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Panel skin: 64 x 64, corners of radius 16 with a 4-pixel rim, so margins of 20 keep them.
inline TexturePtr panel_texture() {
  return shape_texture(64, 64, 4.0f, 0.55f, [](float x, float y) { return rounded_box(x, y, 64, 64, 16); });
}
constexpr float PANEL_MARGIN = 20;

// Button skin: 48 x 32, a tab slanted at its right end.
inline TexturePtr tab_texture() {
  return shape_texture(48, 32, 3.0f, 0.62f, [](float x, float y) {
    float box = rounded_box(x, y, 48, 32, 7);
    // Cut a slant into the right end: points right of the line from (40, 0) to (48, 32).
    float slant = ((x - 40.0f) * 32.0f - y * 8.0f) / std::sqrt(32.0f * 32.0f + 8.0f * 8.0f);
    return std::max(box, slant);
  });
}

// A 64 x 32 checker picture for the image fits, and a 2 x 1 atlas of icons (a disc, a diamond).
inline TexturePtr checker_texture() {
  Image img = Image::make(64, 32, 4, 255);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      bool dark = ((x / 8) + (y / 8)) % 2 == 0;
      uint8_t* p = img.at(x, y);
      p[0] = dark ? 240 : 30;
      p[1] = dark ? 43 : 200;
      p[2] = dark ? 154 : 212;
    }
  return Texture::from_image(std::move(img), false);
}

inline TexturePtr icon_atlas() {
  Image img = Image::make(64, 32, 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      float cx = float(x % 32) + 0.5f - 16.0f, cy = float(y) + 0.5f - 16.0f;
      float d = x < 32 ? std::sqrt(cx * cx + cy * cy) - 12.0f : (std::abs(cx) + std::abs(cy)) * 0.7071f - 10.0f;
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(std::lround(std::clamp(0.5f - d, 0.0f, 1.0f) * 255.0f));
    }
  return Texture::from_image(std::move(img), false);
}

// The gallery's style set: panels "InkPanel" and "GoldPanel", buttons "Primary" and "Quiet",
// label "Header" over the default looks.
inline StyleSetPtr gallery_set() {
  auto s = std::make_shared<StyleSet>();
  s->set_default_font(Font::load("game/assets/ui/graffiti/lato-text.ttf"));
  s->set_default_font_size(17);
  FontPtr display = Font::load("game/assets/ui/graffiti/lato-display.ttf");
  s->set_colour("TextLabel", "font_color", PAPER);
  s->set_constant("Column", "separation", 10);
  s->set_constant("Row", "separation", 10);

  s->add_variant("Header", "TextLabel");
  s->set_font("Header", "font", display);
  s->set_font_size("Header", "font_size", 32);
  s->set_constant("Header", "outline_size", 4);
  s->set_colour("Header", "font_outline_color", INK);

  TexturePtr panel = panel_texture();
  s->add_variant("InkPanel", "SkinPanel");
  s->set_skin("InkPanel", "panel", BoxSkin::nine_patch(panel, Margins(PANEL_MARGIN), Margins(22, 18), PURPLE));
  s->add_variant("GoldPanel", "SkinPanel");
  s->set_skin("GoldPanel", "panel", BoxSkin::nine_patch(panel, Margins(PANEL_MARGIN), Margins(22, 18), color_hex("#3a3322")));

  TexturePtr tab = tab_texture();
  struct Variant {
    const char* name;
    Color accent, text;
  } variants[] = {{"Primary", YELLOW, INK}, {"Quiet", NEUTRAL, PAPER}};
  const char* states[] = {"normal", "hover", "pressed", "hover_pressed", "disabled"};
  const char* colours[] = {"font_color", "font_hover_color", "font_pressed_color", "font_hover_pressed_color",
                           "font_disabled_color"};
  for (const Variant& v : variants) {
    s->add_variant(v.name, "PushButton");
    s->set_font(v.name, "font", display);
    s->set_font_size(v.name, "font_size", 18);
    for (int i = 0; i < 5; ++i) {
      Color tint = i == 0 ? v.accent : i == 1 ? blend(v.accent, PAPER, 0.27f) : i < 4 ? blend(v.accent, PAPER, 0.44f) : LOCKED;
      s->set_skin(v.name, states[i], BoxSkin::nine_patch(tab, Margins(14, 10), Margins(15, 6), tint));
      s->set_colour(v.name, colours[i], i == 4 ? color_hex("#c5bdc9") : v.text);
    }
    s->set_colour(v.name, "font_focus_color", v.text);
    BoxSkin frame = BoxSkin::flat({0, 0, 0, 0}, Corners(5), Margins(2), CYAN);
    frame.expand = Margins(2);
    s->set_skin(v.name, "focus", frame);
  }
  s->set_colour("TickBox", "tick_color", GREEN);
  return s;
}

// A button drawn in one chosen state, so that all five show at once.
class PinnedButton : public PushButton {
 public:
  PinnedButton(std::string text, ButtonState state) : PushButton(std::move(text)), _state(state) {}

 protected:
  ButtonState display_state() const override { return _state; }

 private:
  ButtonState _state;
};

// Where the pixel checks look.
struct Marks {
  SkinPanel* ink_panel = nullptr;
  PushButton* states[2][5] = {};
  PushButton* focused = nullptr;
  PushButton* hovered = nullptr;
  TextLabel* header = nullptr;
  ImageBox* cover = nullptr;
};

inline const char* const STATE_NAMES[5] = {"normal", "hover", "pressed", "hover-pressed", "disabled"};

inline Marks build(test::UiScene& s) {
  Marks m;
  auto* bg = s.add<ColourBox>(BG);
  bg->set_anchor_preset(AnchorPreset::FullRect);
  auto* screen = s.add<MarginBox>();
  screen->set_anchor_preset(AnchorPreset::FullRect);
  screen->set_margins({28, 20, 28, 20});
  screen->set_style_set(gallery_set());
  auto* page = screen->make_child<Column>();
  m.header = page->make_child<TextLabel>("Galeria de widgets");
  m.header->set_variant("Header");

  auto* body = page->make_child<Row>();
  body->set_v_expand(true);

  // Left: the labels on an ink panel.
  m.ink_panel = body->make_child<SkinPanel>();
  m.ink_panel->set_variant("InkPanel");
  m.ink_panel->set_minimum_size({340, 0});
  m.ink_panel->set_v_sizing(Sizing::Begin);
  auto* texts = m.ink_panel->make_child<Column>();
  texts->make_child<TextLabel>("Rótulo simples, à esquerda");
  auto* centred = texts->make_child<TextLabel>("CENTRADO");
  centred->set_halign(HAlign::Center);
  centred->set_colour(YELLOW);
  auto* outlined = texts->make_child<TextLabel>("transição com contorno");
  outlined->set_uppercase(true);
  outlined->set_font_size(22);
  outlined->set_outline(3, INK);
  outlined->set_shadow({2, 2}, {0, 0, 0, 0.6f});
  auto* wrapped = texts->make_child<TextLabel>(
      "Quebra por palavras: cada comando é julgado pela batida mais próxima, e a linha segue abaixo.");
  wrapped->set_wrap(TextWrap::Word);
  wrapped->set_colour(color_hex("#c5bdc9"));
  auto* smart = texts->make_child<TextLabel>("Palavra dividida: pneumoultramicroscopicossilicovulcanoconiótico");
  smart->set_wrap(TextWrap::WordSmart);
  smart->set_font_size(15);
  auto* typing = texts->make_child<TextLabel>("Tavico: Você chegou na roda. Mostra o que sabe!");
  typing->set_wrap(TextWrap::Word);
  typing->set_visible_ratio(0.6f);
  typing->set_colour(CYAN);
  auto* clipped = texts->make_child<TextLabel>("Este texto é cortado na borda do rótulo, sem quebra");
  clipped->set_clip_text(true);
  clipped->set_colour(PINK);
  auto* ticks = texts->make_child<Row>();
  auto* on = ticks->make_child<TickBox>("Efeitos");
  on->set_toggled(true, false);
  on->set_focus_rule(FocusRule::Never);
  ticks->make_child<TickBox>("Metrônomo")->set_focus_rule(FocusRule::Never);

  // Middle: the button states of both variants, the focus frame, a toggle group.
  auto* buttons = body->make_child<Column>();
  buttons->set_h_expand(true);
  const char* variants[2] = {"Primary", "Quiet"};
  const ButtonState states[5] = {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed, ButtonState::HoverPressed,
                                 ButtonState::Disabled};
  for (int v = 0; v < 2; ++v) {
    auto* caption = buttons->make_child<TextLabel>(std::string("Variante ") + variants[v]);
    caption->set_font_size(14);
    caption->set_colour(color_hex("#c5bdc9"));
    auto* grid = buttons->make_child<GridBox>(5);
    grid->set_separation(10, 4);
    for (int i = 0; i < 5; ++i) {
      auto* b = grid->make_child<PinnedButton>(v == 0 ? "Jogar" : "Voltar", states[i]);
      b->set_variant(variants[v]);
      b->set_minimum_size({104, 48});
      b->set_focus_rule(FocusRule::Never);
      m.states[v][i] = b;
    }
    for (const char* name : STATE_NAMES) {
      auto* l = grid->make_child<TextLabel>(name);
      l->set_font_size(12);
      l->set_halign(HAlign::Center);
      l->set_colour(color_hex("#8d8796"));
    }
  }
  auto* focus_row = buttons->make_child<Row>();
  m.focused = focus_row->make_child<PushButton>("Com foco");
  m.focused->set_variant("Primary");
  m.focused->set_minimum_size({160, 48});
  m.hovered = focus_row->make_child<PushButton>("Sob o ponteiro");
  m.hovered->set_variant("Quiet");
  m.hovered->set_minimum_size({180, 48});
  m.hovered->set_tooltip("Dica: aparece após uma pausa do ponteiro");
  auto* plain = focus_row->make_child<PushButton>("Padrão");
  plain->set_minimum_size({120, 48});
  auto group = std::make_shared<ToggleGroup>();
  auto* toggles = buttons->make_child<Row>();
  const char* bases[] = {"B-boy", "B-girl", "Mestre"};
  for (int i = 0; i < 3; ++i) {
    auto* t = toggles->make_child<PushButton>(bases[i]);
    t->set_variant("Quiet");
    t->set_toggle_mode(true);
    t->set_group(group);
    t->set_minimum_size({96, 44});
    t->set_toggled(i == 1, false);
  }
  auto* wide = buttons->make_child<PushButton>(
      "Um botão largo com legenda que quebra em palavras quando não cabe numa linha só");
  wide->set_variant("Quiet");
  wide->set_caption_wrap(TextWrap::WordSmart);
  wide->set_h_sizing(Sizing::Begin);
  wide->set_minimum_size({300, 48});

  // Right: pictures and boxes on a gold panel.
  auto* gold = body->make_child<SkinPanel>();
  gold->set_variant("GoldPanel");
  gold->set_v_sizing(Sizing::Begin);
  auto* pictures = gold->make_child<Column>();
  auto* fits = pictures->make_child<GridBox>(2);
  fits->set_separation(8, 8);
  TexturePtr checker = checker_texture();
  const ImageFit modes[] = {ImageFit::Stretch, ImageFit::FitCentred, ImageFit::CoverCentred, ImageFit::Tile};
  for (ImageFit f : modes) {
    auto* frame = fits->make_child<ColourBox>(INK);
    frame->set_minimum_size({116, 76});
    auto* img = frame->make_child<ImageBox>(checker);
    img->set_fit(f);
    img->set_ignore_image_size(true);
    img->set_anchor_preset(AnchorPreset::FullRect, 4);
    if (f == ImageFit::CoverCentred) m.cover = img;
  }
  auto* icons = pictures->make_child<Row>();
  TexturePtr atlas = icon_atlas();
  const Color tints[] = {YELLOW, GREEN, PINK, CYAN};
  for (int i = 0; i < 4; ++i) {
    auto* icon = icons->make_child<ImageBox>(atlas);
    icon->set_region({float(i % 2) * 32, 0, 32, 32});
    icon->set_tint(tints[i]);
  }
  auto* swatches = pictures->make_child<FlowBox>();
  swatches->set_separation(6, 6);
  const Color colours[] = {INK, PAPER, YELLOW, CYAN, PINK, GREEN, ORANGE, color_hex("#db92ff"), LOCKED, NEUTRAL};
  for (const Color& c : colours) swatches->make_child<ColourBox>(c)->set_minimum_size({40, 28});
  auto* centre = pictures->make_child<CentreBox>();
  centre->set_minimum_size({0, 60});
  auto* chip = centre->make_child<SkinPanel>();
  chip->set_variant("InkPanel");
  chip->make_child<TextLabel>("centrado")->set_font_size(14);
  return m;
}

}  // namespace zel::gallery
