// Stills of the heavier widgets, drawn offscreen on the software rasteriser and saved as PNG in
// the build folder for people to look at, with pixel checks: a help card in rich text (bold,
// colours, a link, an inline icon, a struck line) scrolled half-way on its own bar; a screen
// with a search field, an open choice list over a level bar and a colour swatch; and the
// colour chooser's pop-up.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/canvas/recording_canvas.hpp"
#include "engine/ui/choice_list.hpp"
#include "engine/ui/colour_chooser.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/level_bar.hpp"
#include "engine/ui/markup_text.hpp"
#include "engine/ui/scroll_area.hpp"
#include "engine/ui/text_field.hpp"
#include "engine/ui/text_label.hpp"
#include "pixel_checks.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using namespace test::palette;
using test::build_folder;
using test::describe;
using test::near;
using test::px;
using test::Rgb;

constexpr int W = 960, H = 600;
const Color CARD = {0.03f, 0.035f, 0.05f, 0.9f};

// The looks of these stills: the game's scroll bars (a dark track, a yellow grabber, paper when
// hovered or pressed) and lists and fields in its colours.
StyleSetPtr still_set() {
  auto s = std::make_shared<StyleSet>();
  s->set_default_font(Font::load("game/assets/ui/graffiti/lato-text.ttf"));
  s->set_default_font_size(18);
  s->set_colour("TextLabel", "font_color", PAPER);
  BoxSkin track = BoxSkin::flat({0.06f, 0.06f, 0.08f, 0.74f});
  track.content = Margins(3, 0, 3, 0);
  s->set_skin("VScrollBar", "track", track);
  for (auto [name, colour] : {std::pair{"grabber", YELLOW}, std::pair{"grabber_hover", PAPER}, std::pair{"grabber_pressed", PAPER}}) {
    BoxSkin g = BoxSkin::flat(colour);
    g.content = Margins(0, 16, 0, 16);
    s->set_skin("VScrollBar", name, g);
  }
  s->set_constant("VScrollBar", "width", 12);
  s->set_colour("MarkupText", "default_color", PAPER);
  s->set_skin("ChoiceList", "item_hover", BoxSkin::flat(color_hex("#3b2f5c"), Corners(4)));
  s->set_colour("ChoiceList", "item_selected_color", YELLOW);
  s->set_constant("ChoiceList", "item_height", 40);
  BoxSkin fill = BoxSkin::flat(GREEN, Corners(5));
  s->set_skin("LevelBar", "fill", fill);
  BoxSkin back = BoxSkin::flat(color_hex("#2a2833"), Corners(6));
  back.content = Margins(3);
  s->set_skin("LevelBar", "background", back);
  return s;
}

// A 32 x 32 green tick on a transparent ground, written once into the build folder.
std::string check_icon() {
  const std::string path = (build_folder() / "ui_still_check.png").string();
  Image img = Image::make(32, 32, 4, 0);
  const glm::vec2 a(6, 17), b(13, 25), c(27, 8);
  auto seg = [](glm::vec2 p, glm::vec2 u, glm::vec2 v) {
    const glm::vec2 d = v - u;
    const float t = std::clamp(glm::dot(p - u, d) / glm::dot(d, d), 0.0f, 1.0f);
    return glm::length(p - (u + d * t));
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const glm::vec2 p(float(x) + 0.5f, float(y) + 0.5f);
      const float dist = std::min(seg(p, a, b), seg(p, b, c)) - 3.0f;
      uint8_t* q = img.at(x, y);
      q[0] = uint8_t(GREEN.r * 255), q[1] = uint8_t(GREEN.g * 255), q[2] = uint8_t(GREEN.b * 255);
      q[3] = uint8_t(std::lround(std::clamp(0.5f - dist, 0.0f, 1.0f) * 255.0f));
    }
  EXPECT_TRUE(images::save_png(img, path).ok);
  return path;
}

std::string help_text(const std::string& icon) {
  std::string t = "[b][color=#ffc400]Controles — catálogo padrão[/color][/b]\n"
                  "Botões do controle entre colchetes; direção por WASD, D-pad ou analógico.\n";
  const char* keys[][2] = {{"J (A)", "toprock"}, {"K (B)", "footwork"}, {"I (Y)", "freeze"}, {"L (X)", "power move"}};
  for (int round = 0; round < 3; ++round)
    for (auto& k : keys)
      t += std::string("[b]") + k[0] + "[/b] " + k[1] + ": de pé ou no chão, com cada direção um movimento\n";
  t += "[img]" + icon + "[/img] [s][color=#70ff35cc]Acertos no tempo (3/3)[/color][/s]\n";
  t += "Um comando fica [color=#ffd54f]pendente[/color] até a próxima porta do movimento.\n";
  t += "Créditos: [url=https://zelvora.example/creditos][color=#00c8d4]zelvora.example/creditos[/color][/url]\n";
  for (int round = 0; round < 2; ++round)
    for (auto& k : keys) t += std::string("[b]Q (LB)[/b] + [b]") + k[0] + "[/b]: variação de " + k[1] + "\n";
  t += "[b][color=#f02b9a]Boa roda![/color][/b]";
  return t;
}

struct Still {
  std::unique_ptr<Window> win;
  test::UiScene scene{glm::vec2(W, H)};
  Widget* root = nullptr;

  bool open(std::string* why) {
    win = test::pixel_window(W, H, why);
    if (!win) return false;
    auto* bg = scene.add<ColourBox>(BG);
    bg->set_anchor_preset(AnchorPreset::FullRect);
    root = scene.add<MarginBox>();
    root->set_anchor_preset(AnchorPreset::FullRect);
    root->set_style_set(still_set());
    return true;
  }
  std::optional<Image> shoot(const std::string& name) {
    for (int i = 0; i < 3; ++i) scene.frame();
    FrameDescription f;
    f.environment.background_color = glm::vec3(BG);
    scene.ui().draw(f);
    auto img = test::draw_and_read(*win, f);
    if (img) {
      EXPECT_TRUE(images::save_png(*img, (build_folder() / name).string()).ok);
    }
    return img;
  }
  // What a layer draws, in view pixels.
  RecordingCanvas record(UiLayer& layer) {
    RecordingCanvas c;
    scene.ui().draw_layer(layer, c);
    return c;
  }
};

TEST(RichStills, HelpCardScrolledHalfWay) {
  Still st;
  std::string why;
  ASSERT_TRUE(st.open(&why)) << why;
  auto* card = st.root->make_child<MarkupText>(help_text(check_icon()));
  card->set_h_sizing(Sizing::Centre);
  card->set_v_sizing(Sizing::Centre);
  card->set_minimum_size({720, 420});
  BoxSkin skin = BoxSkin::flat(CARD, Corners(4), Margins(4, 0, 0, 0), YELLOW);
  skin.content = Margins(12);
  card->set_skin_override("normal", skin);
  card->set_normal_font_size(18);
  card->set_bold_font_size(19);
  st.scene.frame();
  ASSERT_TRUE(card->bar_visible());
  card->set_scroll(card->max_scroll() * 0.5f);
  auto img = st.shoot("ui_help_card.png");
  ASSERT_TRUE(img);
  const Rect2 r = card->global_rect();
  ASSERT_EQ(r.size, glm::vec2(720, 420));

  // The left border in the accent, the card's fill over the background.
  EXPECT_TRUE(near(px(*img, r.left() + 1, r.center().y), YELLOW, 20)) << describe(px(*img, r.left() + 1, r.center().y));
  const Color fill = blend(BG, Color(CARD.r, CARD.g, CARD.b, 1), CARD.a);
  EXPECT_TRUE(near(px(*img, r.right() - 40, r.top() + 5), fill, 8)) << describe(px(*img, r.right() - 40, r.top() + 5));
  // Half-way down, the grabber stands in the middle of the track; the track shows above it.
  const float bar_x = r.right() - 12 - 6;
  EXPECT_TRUE(near(px(*img, bar_x, r.center().y), YELLOW, 20)) << describe(px(*img, bar_x, r.center().y));
  EXPECT_FALSE(near(px(*img, bar_x, r.top() + 16), YELLOW, 60));

  // The lines in the middle of the text are in view: the icon, the pending word's colour, the
  // link's underline, the struck line in green at 0.8.
  const RecordingCanvas c = st.record(*st.scene.layer);
  const CanvasOp* icon = nullptr;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Texture))
    if (op->rect.size.y == 18.0f) icon = op;
  ASSERT_TRUE(icon);
  const glm::vec2 icon_centre = (icon->points[0] + icon->points[2]) * 0.5f;
  ASSERT_TRUE(r.contains(icon_centre));
  int green = 0;
  for (float y = icon_centre.y - 6; y <= icon_centre.y + 6; y += 1)
    for (float x = icon_centre.x - 6; x <= icon_centre.x + 6; x += 1) green += near(px(*img, x, y), GREEN, 40);
  EXPECT_GT(green, 20);
  auto coloured = [&](std::string_view text, const Color& colour) {
    for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) {
      if (op->text.find(text) == std::string::npos) continue;
      int hits = 0;
      const float w = op->style.face().width(op->text, op->style.size);
      for (float y = op->points[0].y - 12; y <= op->points[0].y; y += 1)
        for (float x = op->points[0].x; x < op->points[0].x + w; x += 1) hits += near(px(*img, x, y), colour, 30);
      return hits;
    }
    ADD_FAILURE() << "no text " << text;
    return 0;
  };
  EXPECT_GT(coloured("pendente", color_hex("#ffd54f")), 30);
  EXPECT_GT(coloured("zelvora.example", CYAN), 30);
  EXPECT_GT(coloured("Acertos", blend(fill, GREEN, 0.8f)), 30);
  // The title has scrolled out: no yellow text in the top margin's band of lines.
  int top_yellow = 0;
  for (float x = r.left() + 16; x < r.left() + 400; x += 1) top_yellow += near(px(*img, x, r.top() + 14), YELLOW, 30);
  EXPECT_EQ(top_yellow, 0);
}

TEST(RichStills, ScreenWithAnOpenChoiceListALevelBarAndASwatch) {
  Still st;
  std::string why;
  ASSERT_TRUE(st.open(&why)) << why;
  auto* margin = static_cast<MarginBox*>(st.root);
  margin->set_margins({40, 30, 40, 30});
  auto* column = st.root->make_child<Column>();
  column->set_separation(14);
  auto* title = column->make_child<TextLabel>("Repertório");
  title->set_font_size(30);
  title->set_colour(YELLOW);
  auto* filters = column->make_child<Row>();
  filters->set_separation(12);
  auto* search = filters->make_child<TextField>("Buscar movimento");
  search->set_minimum_size({260, 48});
  search->set_text("pi");
  auto* families = filters->make_child<ChoiceList>();
  families->set_minimum_size({260, 48});
  TexturePtr atlas = Texture::from_image([] {
    Image img = Image::make(64, 32, 4, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const float cx = float(x % 32) + 0.5f - 16, cy = float(y) + 0.5f - 16;
        uint8_t* p = img.at(x, y);
        p[0] = x < 32 ? 240 : 0, p[1] = x < 32 ? 43 : 200, p[2] = x < 32 ? 154 : 212;
        p[3] = std::sqrt(cx * cx + cy * cy) < 13 ? 255 : 0;
      }
    return img;
  }(), false);
  families->set_icon_max_width(28);
  families->add_item("Todas as famílias", "");
  families->add_item(ChoiceItem{"Toprock", "toprock", atlas, Rect2(0, 0, 32, 32)});
  families->add_item(ChoiceItem{"Footwork", "footwork", atlas, Rect2(32, 0, 32, 32)});
  families->add_item(ChoiceItem{"Freeze", "freeze", {}, {}, true});
  families->add_item("Power move", "power");
  families->add_item("Transição", "transition");
  auto* swatch = filters->make_child<ColourChooser>(PINK);
  swatch->set_minimum_size({48, 44});
  swatch->set_v_sizing(Sizing::Begin);
  auto* xp = column->make_child<TextLabel>("Próximo nível em 60 XP");
  xp->set_font_size(16);
  auto* level = column->make_child<LevelBar>();
  level->set_minimum_size({700, 18});
  level->set_h_sizing(Sizing::Begin);
  level->set_range(80, 200);
  level->set_value(140);
  auto* notes = column->make_child<MarkupText>("[b]Dica:[/b] escolha uma família para filtrar os cartões.");
  notes->set_fit_content(true);
  st.scene.frame();
  search->grab_focus();
  st.scene.frame();
  families->open();
  st.scene.frame();
  st.scene.move_mouse(families->popup_scroll()->global_rect().position + glm::vec2(60, 40 * 2 + 20));
  ASSERT_EQ(families->highlighted(), 2);
  auto img = st.shoot("ui_choice_screen.png");
  ASSERT_TRUE(img);

  // The pop-up lies over the level bar and the note below the list.
  const Rect2 pop = families->popup_scroll()->global_rect();
  const Rect2 bar = level->global_rect();
  ASSERT_LT(pop.top(), bar.top());
  ASSERT_GT(pop.bottom(), bar.bottom());
  // The highlighted row's skin, left of its text; the level bar's fill where the pop-up leaves
  // it uncovered, at half the range (80..200 at 140), and its background after that.
  EXPECT_TRUE(near(px(*img, pop.left() + 4, pop.top() + 40 * 2 + 20), color_hex("#3b2f5c"), 12))
      << describe(px(*img, pop.left() + 4, pop.top() + 100));
  const float inner = bar.size.x - 6;
  ASSERT_LT(bar.left() + 3 + inner * 0.2f, pop.left());
  ASSERT_GT(bar.left() + 3 + inner * 0.85f, pop.right());
  EXPECT_TRUE(near(px(*img, bar.left() + 3 + inner * 0.2f, bar.center().y), GREEN, 20))
      << describe(px(*img, bar.left() + 3 + inner * 0.2f, bar.center().y));
  EXPECT_TRUE(near(px(*img, bar.left() + 3 + inner * 0.85f, bar.center().y), color_hex("#2a2833"), 12));
  EXPECT_FALSE(near(px(*img, pop.center().x, bar.center().y), GREEN, 60));  // covered
  // The swatch shows its colour; the atlas icon of the highlighted row is drawn in the row.
  const Rect2 sw = swatch->global_rect();
  EXPECT_TRUE(near(px(*img, sw.center().x, sw.center().y), PINK, 12)) << describe(px(*img, sw.center().x, sw.center().y));
  EXPECT_TRUE(near(px(*img, pop.left() + 10 + 14, pop.top() + 40 * 2 + 20), CYAN, 40))
      << describe(px(*img, pop.left() + 24, pop.top() + 100));
}

TEST(RichStills, ColourChooserPopUp) {
  Still st;
  std::string why;
  ASSERT_TRUE(st.open(&why)) << why;
  auto* holder = st.root->make_child<CentreBox>();
  auto* chooser = holder->make_child<ColourChooser>(color_hex("#2a6fdb"));
  chooser->set_minimum_size({48, 44});
  st.scene.frame();
  chooser->open();
  auto img = st.shoot("ui_colour_chooser.png");
  ASSERT_TRUE(img);
  const Rect2 p = chooser->picker()->global_rect();
  const float side = 180, strip = p.left() + side + 10 + 11;
  const Color hue = hsv_to_rgb({chooser->hsv().x, 1, 1});
  EXPECT_TRUE(near(px(*img, p.left() + side - 2, p.top() + 2), hue, 20)) << describe(px(*img, p.left() + side - 2, p.top() + 2));
  EXPECT_TRUE(near(px(*img, p.left() + 2, p.top() + 2), Color(1, 1, 1, 1), 20)) << describe(px(*img, p.left() + 2, p.top() + 2));
  EXPECT_TRUE(near(px(*img, p.left() + side * 0.5f, p.top() + side - 2), Color(0, 0, 0, 1), 12));
  EXPECT_TRUE(near(px(*img, strip, p.top() + 2), Color(1, 0, 0, 1), 30)) << describe(px(*img, strip, p.top() + 2));
  EXPECT_TRUE(near(px(*img, strip, p.top() + side / 3.0f), Color(0, 1, 0, 1), 30));
  EXPECT_TRUE(near(px(*img, strip, p.top() + side * 2.0f / 3.0f), Color(0, 0, 1, 1), 30));
  // The button keeps its colour beside the pop-up.
  const Rect2 b = chooser->global_rect();
  EXPECT_TRUE(near(px(*img, b.center().x, b.center().y), color_hex("#2a6fdb"), 12));
}

}  // namespace
}  // namespace zel
