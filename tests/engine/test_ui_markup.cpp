// Rich text: the BBCode reader as a table of tags, nesting and malformed input; escaping outside
// text; and the MarkupText widget on the recording canvas: links clicked, inline images at their
// line's font size, wrapping, a height that fits the content against a fixed one that scrolls,
// and no new layout for the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/ui/markup_text.hpp"
#include "support/test_support.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

std::string hex8(const Color& c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)), int(std::lround(c.a * 255)));
  return buf;
}

// One span as "<looks>|<text>": b bold, s struck, c#rrggbbaa its colour, u<n> the link's index;
// an image as "img:<path>".
std::vector<std::string> describe(const MarkupDocument& doc) {
  std::vector<std::string> out;
  for (const auto& sp : doc.spans) {
    if (!sp.image_path.empty()) {
      out.push_back("img:" + sp.image_path);
      continue;
    }
    std::string looks;
    if (sp.bold) looks += "b";
    if (sp.strike) looks += "s";
    if (sp.colour) looks += "c" + hex8(*sp.colour);
    if (sp.link >= 0) looks += "u" + std::to_string(sp.link);
    out.push_back(looks + "|" + sp.text);
  }
  return out;
}

struct MarkupCase {
  const char* name;
  const char* text;
  std::vector<std::string> spans;
  std::vector<std::string> links;
};

class MarkupTags : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTags, ReadAsSpans) {
  const MarkupCase& c = GetParam();
  const MarkupDocument doc = parse_markup(c.text);
  EXPECT_EQ(describe(doc), c.spans);
  EXPECT_EQ(doc.links, c.links);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MarkupTags,
    ::testing::Values(
        MarkupCase{"Bold", "[b]J (A)[/b] toprock", {"b|J (A)", "| toprock"}, {}},
        MarkupCase{"StruckThrough", "[s]Acertos (3/3)[/s]", {"s|Acertos (3/3)"}, {}},
        MarkupCase{"Colour", "[color=#ffd54f]pendente[/color]", {"c#ffd54fff|pendente"}, {}},
        MarkupCase{"ColourWithOpacity", "[color=#70ff35cc]feito[/color]", {"c#70ff35cc|feito"}, {}},
        MarkupCase{"LinkWithAddress", "[url=https://zelvora.example]site[/url]", {"u0|site"}, {"https://zelvora.example"}},
        MarkupCase{"LinkShowingItsAddress", "[url]https://a.example/b[/url]", {"u0|https://a.example/b"}, {"https://a.example/b"}},
        MarkupCase{"Image", "[img]icons/check.png[/img] feito", {"img:icons/check.png", "| feito"}, {}},
        MarkupCase{"LiteralBrackets", "[lb]b[rb] e [lb]", {"|[b] e ["}, {}},
        MarkupCase{"Nesting", "[b]a[color=#00ff00]b[s]c[/s][/color]d[/b]",
                   {"b|a", "bc#00ff00ff|b", "bsc#00ff00ff|c", "b|d"}, {}},
        MarkupCase{"LinkInsideBoldAndColour", "[b][color=#f02b9a][url=https://x.example]X[/url][/color][/b]",
                   {"bc#f02b9affu0|X"}, {"https://x.example"}},
        MarkupCase{"UnknownTagStaysText", "[x]y[/x]", {"|[x]y[/x]"}, {}},
        MarkupCase{"UnbalancedClosingTagStaysText", "a[/b]c [/color]", {"|a[/b]c [/color]"}, {}},
        MarkupCase{"ClosingAnOuterTagClosesTheInnerOnes", "[b][s]x[/b]y", {"bs|x", "|y"}, {}},
        MarkupCase{"OpenTagsCloseAtTheEnd", "[b]x[color=#ff0000]y", {"b|x", "bc#ff0000ff|y"}, {}},
        MarkupCase{"ColourNotInEitherFormStaysText", "[color=red]x[/color]", {"|[color=red]x[/color]"}, {}},
        MarkupCase{"ImageAndLinkWithoutTheirClosingTag", "[img]a.png [url]b", {"|[img]a.png [url]b"}, {}},
        MarkupCase{"BracketStartingNoTag", "[[b]x[/b] e [ sem fim", {"|[", "b|x", "| e [ sem fim"}, {}},
        MarkupCase{"TwoLinksToOneAddress", "[url=https://a.example]1[/url] [url=https://a.example]2[/url]",
                   {"u0|1", "| ", "u1|2"}, {"https://a.example", "https://a.example"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Markup, PlainTextDropsTagsAndImagesAndEscapedTextStaysLiteral) {
  EXPECT_EQ(parse_markup("[b]J (A)[/b] · [color=#ffd54f]pendente[/color] [url=https://a.example]créditos[/url]"
                         "[img]x.png[/img] [lb]ok[rb]")
                .plain_text(),
            "J (A) · pendente créditos [ok]");

  const std::string escaped = escape_markup("[b]x[/b]");
  EXPECT_EQ(escaped, "[lb]b]x[lb]/b]");
  const MarkupDocument doc = parse_markup(escaped);
  EXPECT_EQ(describe(doc), std::vector<std::string>{"|[b]x[/b]"});
  // Outside text cannot open a link or an image either.
  EXPECT_TRUE(parse_markup(escape_markup("[url=https://evil.example]oi[/url][img]/etc/x.png[/img]")).links.empty());
  MarkupText widget(escaped);
  EXPECT_EQ(widget.plain_text(), "[b]x[/b]");
}

// A 32 x 16 image for the inline icons.
std::string write_icon(const test::TempDir& dir) {
  Image img = Image::make(32, 16, 4, 255);
  const std::string path = (dir / "icon.png").string();
  EXPECT_TRUE(images::save_png(img, path).ok);
  return path;
}

const CanvasOp* text_op(const RecordingCanvas& c, std::string_view text, bool prefix = false) {
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text))
    if (op->text == text || (prefix && op->text.starts_with(text))) return op;
  return nullptr;
}

TEST(Markup, ClickingALinkGivesItsAddressAndOnlyAClickOnTheSameLink) {
  UiScene s;
  auto* text = s.add<MarkupText>("Veja [url=https://zelvora.example/creditos]os créditos[/url] e [url=https://b.example]mais[/url]");
  text->set_fit_content(true);
  text->set_rect({20, 20, 500, 0});
  std::vector<std::string> clicked;
  text->link_clicked.connect([&](const std::string& a) { clicked.push_back(a); });
  s.frame();
  const RecordingCanvas c = s.draw();
  const CanvasOp* link = text_op(c, "os créditos");
  const CanvasOp* other = text_op(c, "mais");
  const CanvasOp* plain = text_op(c, "Veja ");
  ASSERT_TRUE(link && other && plain);
  const glm::vec2 on_link = link->points[0] + glm::vec2(10, -5), on_other = other->points[0] + glm::vec2(5, -5);
  const glm::vec2 on_plain = plain->points[0] + glm::vec2(5, -5);
  // Links are underlined.
  EXPECT_GE(c.ops_of(CanvasOp::Kind::Line).size(), 2u);

  s.click(on_link);
  s.click(on_plain);
  // Pressed on one link, let go on the other: nothing.
  s.mouse_button(on_link, true);
  s.move_mouse(on_other);
  s.mouse_button(on_other, false);
  s.touch(0, on_other, true);
  s.touch(0, on_other, false);
  // A finger the platform cancels clicks nothing.
  s.touch(0, on_link, true);
  s.touch(0, on_link, false, /*cancelled=*/true);
  EXPECT_EQ(clicked, (std::vector<std::string>{"https://zelvora.example/creditos", "https://b.example"}));
}

TEST(Markup, InlineImagesTakeTheFontSizeOfTheirLineAndRunsTheirFontsAndOutline) {
  test::TempDir dir;
  const std::string icon = write_icon(dir);
  UiScene s;
  auto* text = s.add<MarkupText>("[img]" + icon + "[/img] normal\n[b]negrito [img]" + icon + "[/img][/b]\n[img]" + dir.path().string() +
                                 "/nada.png[/img]fim");
  text->set_normal_font_size(20);
  text->set_bold_font_size(30);
  text->set_outline(2.0f, color_hex("#101018"));
  text->set_fit_content(true);
  text->set_rect({0, 0, 600, 0});
  s.frame();
  const RecordingCanvas c = s.draw();
  const auto images = c.ops_of(CanvasOp::Kind::Texture);
  ASSERT_EQ(images.size(), 2u);  // the missing image takes no room
  EXPECT_FLOAT_EQ(images[0]->rect.size.y, 20.0f);
  EXPECT_FLOAT_EQ(images[0]->rect.size.x, 40.0f);  // the aspect kept
  EXPECT_FLOAT_EQ(images[1]->rect.size.y, 30.0f);
  EXPECT_FLOAT_EQ(images[1]->rect.size.x, 60.0f);
  // Each sits on its own line, centred on the text beside it, the text after it moved right.
  const CanvasOp* normal = text_op(c, " normal");
  ASSERT_TRUE(normal);
  EXPECT_NEAR(normal->points[0].x, images[0]->rect.right(), 0.01f);
  EXPECT_LT(images[0]->rect.top(), normal->points[0].y);
  EXPECT_GT(images[0]->rect.bottom(), normal->points[0].y - 5.0f);
  EXPECT_GT(images[1]->rect.top(), images[0]->rect.bottom());
  // Bold text takes the bold font at the bold size.
  const CanvasOp* bold = text_op(c, "negrito ");
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->style.size, 30);
  EXPECT_EQ(bold->style.font->path(), StyleSet::BOLD_FONT_FILE);
  EXPECT_EQ(normal->style.font->path(), StyleSet::DEFAULT_FONT_FILE);
  // The outline reaches every run, bold or not.
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) {
    EXPECT_FLOAT_EQ(op->style.outline_size, 2.0f) << op->text;
    EXPECT_EQ(op->style.outline_color, color_hex("#101018")) << op->text;
  }
  ASSERT_TRUE(text_op(c, "fim"));
  EXPECT_FLOAT_EQ(text_op(c, "fim")->points[0].x, 0.0f);
}

TEST(Markup, StruckSpansAreCrossedAndWrappedLinesStayInTheWidth) {
  UiScene s;
  auto* text = s.add<MarkupText>("[s]Acertos no tempo (3/3)[/s] e um texto comprido que precisa quebrar em várias linhas "
                                 "pneumoultramicroscopicossilicovulcanoconiótico");
  text->set_fit_content(true);
  text->set_rect({0, 0, 160, 0});
  s.frame();
  const RecordingCanvas c = s.draw();
  const auto lines = c.ops_of(CanvasOp::Kind::Line);
  ASSERT_FALSE(lines.empty());
  // The strike runs through the middle of the struck words, not under them.
  const CanvasOp* struck = text_op(c, "Acertos", true);
  ASSERT_TRUE(struck);
  EXPECT_LT(lines[0]->points[0].y, struck->points[0].y - 3.0f);
  float bottom = 0.0f;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) {
    const Font& f = op->style.face();
    EXPECT_LE(op->points[0].x + f.width(op->text, op->style.size), 161.0f) << op->text;
    bottom = std::max(bottom, op->points[0].y);
  }
  EXPECT_GT(c.ops_of(CanvasOp::Kind::Text).size(), 4u);
  // The height fits the lines.
  EXPECT_GT(text->combined_minimum_size().y, bottom);
  EXPECT_LT(text->combined_minimum_size().y, bottom + 12.0f);
}

TEST(Markup, FittingTheContentGrowsWhileAFixedHeightScrollsBehindABar) {
  std::string long_text;
  for (int i = 1; i <= 30; ++i) long_text += "[b]Linha " + std::to_string(i) + "[/b] do cartão de ajuda\n";
  UiScene s;
  auto* fit = s.add<MarkupText>(long_text);
  fit->set_fit_content(true);
  fit->set_rect({0, 0, 300, 0});
  auto* fixed = s.add<MarkupText>(long_text);
  fixed->set_rect({400, 0, 300, 200});
  s.frame();
  EXPECT_GT(fit->size().y, 400.0f);
  EXPECT_NEAR(fit->size().y, fit->content_height(), 1.0f);
  EXPECT_FALSE(fit->bar_visible());
  EXPECT_FLOAT_EQ(fixed->size().y, 200.0f);
  EXPECT_TRUE(fixed->bar_visible());
  EXPECT_NEAR(fixed->max_scroll(), fixed->content_height() - 200.0f, 0.5f);

  // Line spacing adds to every line but the last.
  const float before = fit->content_height();
  fit->set_line_spacing(2.0f);
  s.frame();
  EXPECT_NEAR(fit->content_height(), before + 2.0f * 30.0f, 0.5f);  // 31 lines (the last one empty)

  // The fixed one is cut at its rectangle and draws the bar; the wheel scrolls it.
  RecordingCanvas c = s.draw();
  int cut = 0;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text))
    if (op->points[0].x >= 400.0f) cut += op->clipped && op->clip == Rect2(400, 0, 300, 200);
  EXPECT_GT(cut, 5);
  int bar_boxes = 0;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Box)) bar_boxes += op->points[0].x >= 680.0f;
  EXPECT_EQ(bar_boxes, 2);  // track and grabber
  s.send(DeviceEvent::MouseButton{int(MouseButtonId::WheelDown), true, {500, 100}, 2});
  EXPECT_FLOAT_EQ(fixed->scroll(), 2.0f * VScroller::DEFAULT_WHEEL_STEP);
  s.send(DeviceEvent::MouseButton{int(MouseButtonId::WheelDown), true, {100, 100}, 2});
  EXPECT_FLOAT_EQ(fit->scroll(), 0.0f);  // fitting text never scrolls
}

TEST(Markup, TheSameTextIsNotLaidOutAgain) {
  UiScene s;
  auto* text = s.add<MarkupText>("[b]Título[/b]\nlinha um\nlinha dois");
  text->set_rect({0, 0, 300, 200});
  s.frame();
  s.draw();
  const std::uint64_t layouts = text->layout_count(), arranges = s.ui().layout_count();
  text->set_text("[b]Título[/b]\nlinha um\nlinha dois");
  s.frame();
  s.draw();
  EXPECT_EQ(text->layout_count(), layouts);
  EXPECT_EQ(s.ui().layout_count(), arranges);
  text->set_text("[b]Título[/b]\nlinha três");
  s.draw();
  EXPECT_EQ(text->layout_count(), layouts + 1);
  EXPECT_EQ(text->plain_text(), "Título\nlinha três");
}

}  // namespace
}  // namespace zel
