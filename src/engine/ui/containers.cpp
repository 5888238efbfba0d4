/*
 * Each container works in two steps that share the same figures: own_minimum_size adds up or
 * compares the children's combined minimum sizes, and arrange turns the box's actual size into one
 * slot per child and hands it to fit_child. Style values are read on first use, kept in mutable
 * fields and dropped in on_style_changed, so the const measuring methods can fill them. FlowBox is
 * the one whose needed height depends on its width, so it also measures again after a resize.
 */
#include "engine/ui/containers.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {
// The style_kinds methods return spans over these arrays, so they need static storage; a span over
// a local array would dangle.
constexpr std::string_view COLUMN_KINDS[] = {"Column"};
constexpr std::string_view ROW_KINDS[] = {"Row"};
constexpr std::string_view FLOW_KINDS[] = {"FlowBox"};
constexpr std::string_view GRID_KINDS[] = {"GridBox"};
constexpr std::string_view MARGIN_KINDS[] = {"MarginBox"};
constexpr std::string_view CENTRE_KINDS[] = {"CentreBox"};
constexpr std::string_view PANEL_KINDS[] = {"SkinPanel"};

// Negative room counts as none, so a run too long for its box starts at 0 whatever the alignment.
// With 40 to spare the offsets are 0, 20 and 40.
float align_offset(RunAlign a, float room) {
  room = std::max(0.0f, room);
  return a == RunAlign::Begin ? 0.0f : a == RunAlign::Centre ? room * 0.5f : room;
}

// The two axes are taken separately and may come from different children: 100x10 and 20x50 give
// 100x50. Without children the result is zero.
glm::vec2 largest_minimum(const std::vector<Widget*>& kids) {
  glm::vec2 m(0.0f);
  for (Widget* k : kids) m = glm::max(m, k->combined_minimum_size());
  return m;
}
}  // namespace

std::span<const std::string_view> Column::style_kinds() const { return COLUMN_KINDS; }
std::span<const std::string_view> Row::style_kinds() const { return ROW_KINDS; }
std::span<const std::string_view> FlowBox::style_kinds() const { return FLOW_KINDS; }
std::span<const std::string_view> GridBox::style_kinds() const { return GRID_KINDS; }
std::span<const std::string_view> MarginBox::style_kinds() const { return MARGIN_KINDS; }
std::span<const std::string_view> CentreBox::style_kinds() const { return CENTRE_KINDS; }
std::span<const std::string_view> SkinPanel::style_kinds() const { return PANEL_KINDS; }

// ---- Column and Row ----

LineBox::LineBox(bool vertical, std::string name) : Widget(std::move(name)), _vertical(vertical) {
  set_pointer_rule(PointerRule::Pass);
}

float LineBox::separation() const {
  // A negative value means "not read yet", so the style's value is clamped to 0; a negative one
  // kept as it is would be read again on every call.
  if (_separation < 0.0f) _separation = std::max(0.0f, style_constant("separation"));
  return _separation;
}

void LineBox::set_alignment(RunAlign a) {
  if (a == _align) return;
  _align = a;
  // Alignment moves the run but doesn't change what it needs, so a new layout is enough and the
  // minimum size stays.
  queue_layout();
}

glm::vec2 LineBox::own_minimum_size() const {
  const auto kids = direct_children();
  // A is the index of the axis the children run along (0 for x, 1 for y) and C the one across, so
  // the same code serves both directions.
  const int A = _vertical ? 1 : 0, C = 1 - A;
  glm::vec2 m(0.0f);
  for (Widget* k : kids) {
    glm::vec2 km = k->combined_minimum_size();
    m[A] += km[A];
    m[C] = std::max(m[C], km[C]);
  }
  // The test for more than one child also keeps the unsigned size() - 1 from wrapping round when
  // there are none.
  if (kids.size() > 1) m[A] += separation() * float(kids.size() - 1);
  return m;
}

// In a row 300 wide with separation 10 and minimums 50, 100 and 40, the first two expanding with
// stretch 1, used is 210 and extra 90. The pool is 50 + 100 + 90 = 240, so both become 120 wide
// and the third stays at 40, which fills the 300 with the two gaps.
void LineBox::arrange() {
  const auto kids = direct_children();
  const std::size_t n = kids.size();
  const int A = _vertical ? 1 : 0, C = 1 - A;
  const float sep = separation();
  std::vector<float> len(n);
  std::vector<bool> grows(n);
  float used = n > 1 ? sep * float(n - 1) : 0.0f;
  float pool = 0.0f, ratio = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    len[i] = kids[i]->combined_minimum_size()[A];
    used += len[i];
    // A child with stretch 0 doesn't count as growing, so a ratio above 0 means there is at least
    // one child to share with.
    grows[i] = (_vertical ? kids[i]->v_expand() : kids[i]->h_expand()) && kids[i]->stretch() > 0.0f;
    if (grows[i]) {
      pool += len[i];
      ratio += kids[i]->stretch();
    }
  }
  const float extra = std::max(0.0f, size()[A] - used);
  // Kept before the loop below lowers ratio, because it also decides further down whether the
  // alignment applies.
  const bool any_growth = ratio > 0.0f;
  if (any_growth) {
    // The pool holds the growing children's minimums as well as the spare room, so their final
    // lengths, not just their gains, follow the stretch.
    pool += extra;
    // Expanding children share the pool by their stretch; one whose share falls below its
    // minimum keeps its minimum and leaves the sharing.
    for (bool refit = true; refit;) {
      refit = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (!grows[i]) continue;
        if (pool * kids[i]->stretch() / ratio < len[i]) {
          grows[i] = false;
          // With minimums 50 and 150, equal stretch and 40 extra, the pool is 240 and each share
          // 120. The second child is below its 150 and leaves, so the first gets the remaining 90.
          // The scan restarts after each removal, since the smaller pool can push a child that
          // passed before below its minimum; as every restart removes one child, the loop ends.
          pool -= len[i];
          ratio -= kids[i]->stretch();
          refit = true;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      if (grows[i] && ratio > 0.0f) len[i] = pool * kids[i]->stretch() / ratio;
  }
  float at = any_growth ? 0.0f : align_offset(_align, extra);
  for (std::size_t i = 0; i < n; ++i) {
    Rect2 slot;
    slot.position[A] = at;
    slot.size[A] = len[i];
    slot.position[C] = 0.0f;
    slot.size[C] = size()[C];
    fit_child(*kids[i], slot);
    at += len[i] + sep;
  }
  place_anchored(false);
}

// ---- FlowBox ----

FlowBox::FlowBox(std::string name) : Widget(std::move(name)) { set_pointer_rule(PointerRule::Pass); }

void FlowBox::set_alignment(RunAlign a) {
  if (a == _align) return;
  _align = a;
  queue_layout();
}

void FlowBox::set_separation(float h, float v) {
  set_constant_override("h_separation", h);
  set_constant_override("v_separation", v);
}

glm::vec2 FlowBox::separations() const {
  // Both parts are read and clamped together, so x alone tells whether they are valid, and
  // on_style_changed resets just x.
  if (_seps.x < 0.0f) _seps = glm::max(glm::vec2(style_constant("h_separation"), style_constant("v_separation")), 0.0f);
  return _seps;
}

// Fills rows greedily in child order. At width 100 and separation 10, children 40, 40 and 30 wide
// give a first row of 90 and put the third in a second row, as 130 would be too much. A child
// wider than the box still gets a row, so no row is empty.
std::vector<FlowBox::Line> FlowBox::lines(const std::vector<Widget*>& kids, float width) const {
  const float hsep = separations().x;
  std::vector<Line> out;
  // A box that has no width yet is measured as one endless row instead of one row per child.
  if (width <= 0.0f) width = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < kids.size(); ++i) {
    glm::vec2 m = kids[i]->combined_minimum_size();
    if (!out.empty() && out.back().count > 0 && out.back().width + hsep + m.x <= width) {
      Line& l = out.back();
      l.width += hsep + m.x;
      l.height = std::max(l.height, m.y);
      ++l.count;
    } else {
      out.push_back({i, 1, m.x, m.y});
    }
  }
  return out;
}

int FlowBox::row_count() const { return int(lines(direct_children(), size().x).size()); }

glm::vec2 FlowBox::own_minimum_size() const {
  const auto kids = direct_children();
  // The height below holds for this width only; on_resized compares against it to decide whether
  // to measure again.
  _measured_width = size().x;
  const float vsep = separations().y;
  glm::vec2 m(largest_minimum(kids).x, 0.0f);
  const auto ls = lines(kids, size().x);
  for (const Line& l : ls) m.y += l.height;
  if (ls.size() > 1) m.y += vsep * float(ls.size() - 1);
  return m;
}

void FlowBox::on_resized() {
  // The rows, and so the height needed, follow the width.
  if (size().x != _measured_width) update_minimum_size();
}

// Each expanding child adds its part of the spare room to its own minimum, unlike LineBox, which
// shares out the whole length. In a box 300 wide with separation 10, minimums 100 and 50 with
// equal stretch leave 140 and end up at 170 and 120.
void FlowBox::arrange() {
  const auto kids = direct_children();
  const float hsep = separations().x, vsep = separations().y;
  float y = 0.0f;
  for (const Line& l : lines(kids, size().x)) {
    float ratio = 0.0f;
    for (std::size_t i = l.first; i < l.first + l.count; ++i)
      if (kids[i]->h_expand()) ratio += kids[i]->stretch();
    const float extra = std::max(0.0f, size().x - l.width);
    float x = ratio > 0.0f ? 0.0f : align_offset(_align, extra);
    for (std::size_t i = l.first; i < l.first + l.count; ++i) {
      float w = kids[i]->combined_minimum_size().x;
      if (ratio > 0.0f && kids[i]->h_expand()) w += extra * kids[i]->stretch() / ratio;
      fit_child(*kids[i], {x, y, w, l.height});
      x += w + hsep;
    }
    y += l.height + vsep;
  }
  place_anchored(false);
}

// ---- GridBox ----

GridBox::GridBox(int columns, std::string name) : Widget(std::move(name)), _columns(std::max(1, columns)) {
  set_pointer_rule(PointerRule::Pass);
}

void GridBox::set_columns(int c) {
  // The constructor applies the same lower bound, which keeps the divisions by the column count in
  // grid_sizes and arrange from dividing by zero.
  c = std::max(1, c);
  if (c == _columns) return;
  _columns = c;
  update_minimum_size();
}

void GridBox::set_separation(float h, float v) {
  set_constant_override("h_separation", h);
  set_constant_override("v_separation", v);
}

namespace {
struct GridSizes {
  std::vector<float> cols, rows;
  std::vector<bool> col_grows, row_grows;
};
// Child i sits in column i % columns and row i / columns, and the row count rounds up: 7 children
// in 3 columns need (7 + 2) / 3 = 3 rows. Two children in 3 columns make just 2 columns, so unused
// ones add no separation. A single expanding child makes its whole column or row grow.
GridSizes grid_sizes(const std::vector<Widget*>& kids, int columns) {
  GridSizes g;
  const std::size_t cols = std::min<std::size_t>(std::size_t(columns), kids.size());
  const std::size_t rows = kids.empty() ? 0 : (kids.size() + std::size_t(columns) - 1) / std::size_t(columns);
  g.cols.assign(cols, 0.0f);
  g.rows.assign(rows, 0.0f);
  g.col_grows.assign(cols, false);
  g.row_grows.assign(rows, false);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    std::size_t c = i % std::size_t(columns), r = i / std::size_t(columns);
    glm::vec2 m = kids[i]->combined_minimum_size();
    g.cols[c] = std::max(g.cols[c], m.x);
    g.rows[r] = std::max(g.rows[r], m.y);
    if (kids[i]->h_expand()) g.col_grows[c] = true;
    if (kids[i]->v_expand()) g.row_grows[r] = true;
  }
  return g;
}
float total(const std::vector<float>& v, float sep) {
  float t = 0.0f;
  for (float x : v) t += x;
  return v.size() > 1 ? t + sep * float(v.size() - 1) : t;
}
// Every growing track gains the same amount, whatever its children's stretch: 60 spare over two
// tracks adds 30 to each. When the room is short nothing shrinks, and the tracks keep their
// minimums.
void share(std::vector<float>& v, const std::vector<bool>& grows, float extra) {
  const auto n = std::count(grows.begin(), grows.end(), true);
  if (n == 0 || extra <= 0.0f) return;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (grows[i]) v[i] += extra / float(n);
}
}  // namespace

glm::vec2 GridBox::separations() const {
  if (_seps.x < 0.0f) _seps = glm::max(glm::vec2(style_constant("h_separation"), style_constant("v_separation")), 0.0f);
  return _seps;
}

glm::vec2 GridBox::own_minimum_size() const {
  GridSizes g = grid_sizes(direct_children(), _columns);
  return {total(g.cols, separations().x), total(g.rows, separations().y)};
}

void GridBox::arrange() {
  const auto kids = direct_children();
  const float hsep = separations().x, vsep = separations().y;
  GridSizes g = grid_sizes(kids, _columns);
  share(g.cols, g.col_grows, size().x - total(g.cols, hsep));
  share(g.rows, g.row_grows, size().y - total(g.rows, vsep));
  // Positions are running sums of the sizes, so they must come after share has enlarged the
  // tracks. The first entry stays 0, and the loops from 1 are skipped for an empty grid.
  std::vector<float> xs(g.cols.size()), ys(g.rows.size());
  for (std::size_t c = 1; c < xs.size(); ++c) xs[c] = xs[c - 1] + g.cols[c - 1] + hsep;
  for (std::size_t r = 1; r < ys.size(); ++r) ys[r] = ys[r - 1] + g.rows[r - 1] + vsep;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    std::size_t c = i % std::size_t(_columns), r = i / std::size_t(_columns);
    fit_child(*kids[i], {xs[c], ys[r], g.cols[c], g.rows[r]});
  }
  place_anchored(false);
}

// ---- MarginBox ----

MarginBox::MarginBox(std::string name) : Widget(std::move(name)) { set_pointer_rule(PointerRule::Pass); }

void MarginBox::set_margins(const Margins& m) {
  set_constant_override("margin_left", m.left);
  set_constant_override("margin_top", m.top);
  set_constant_override("margin_right", m.right);
  set_constant_override("margin_bottom", m.bottom);
}

Margins MarginBox::margins() const {
  // A separate flag marks validity here, because the margins aren't clamped and a negative one is
  // a value like any other.
  if (!_margins_valid) {
    _margins = {style_constant("margin_left"), style_constant("margin_top"), style_constant("margin_right"),
                style_constant("margin_bottom")};
    _margins_valid = true;
  }
  return _margins;
}

glm::vec2 MarginBox::own_minimum_size() const {
  Margins m = margins();
  // The children all lie in the same inner rectangle, so the largest counts and not their sum.
  return largest_minimum(direct_children()) + glm::vec2(m.left + m.right, m.top + m.bottom);
}

void MarginBox::arrange() {
  Margins m = margins();
  Rect2 inner = Rect2({0, 0}, size()).grown(-m.left, -m.top, -m.right, -m.bottom);
  // Margins of 8 and 8 in a box 10 wide would leave -6; the children get 0 instead.
  inner.size = glm::max(inner.size, glm::vec2(0.0f));
  for (Widget* k : direct_children()) fit_child(*k, inner);
  place_anchored(false);
}

// ---- CentreBox ----

CentreBox::CentreBox(std::string name) : Widget(std::move(name)) { set_pointer_rule(PointerRule::Pass); }

glm::vec2 CentreBox::own_minimum_size() const { return largest_minimum(direct_children()); }

void CentreBox::arrange() {
  for (Widget* k : direct_children()) {
    glm::vec2 m = k->combined_minimum_size();
    // Rounding down keeps the child on whole units: 50 in a box of 101 starts at 25, not 25.5. A
    // child larger than the box gets a negative offset and sticks out on both sides.
    fit_child(*k, {glm::floor((size() - m) * 0.5f), m});
  }
  place_anchored(false);
}

// ---- SkinPanel ----

SkinPanel::SkinPanel(std::string name) : Widget(std::move(name)) {}

// The absence of a skin is remembered too, so the style isn't searched again. The pointer leads
// into _skin, whose content is replaced when the skin is next read after a style change, so
// callers should use it at once and not keep it.
const BoxSkin* SkinPanel::skin() const {
  if (!_skin_valid) {
    const BoxSkin* s = style_skin("panel");
    _skin = s ? std::optional<BoxSkin>(*s) : std::nullopt;
    _skin_valid = true;
  }
  return _skin ? &*_skin : nullptr;
}

Rect2 SkinPanel::content_rect() const {
  Rect2 box({0, 0}, size());
  const BoxSkin* skin = this->skin();
  if (!skin) return box;
  Rect2 r = skin->content_rect(box);
  r.size = glm::max(r.size, glm::vec2(0.0f));
  return r;
}

glm::vec2 SkinPanel::own_minimum_size() const {
  const BoxSkin* skin = this->skin();
  // Adds the same content margins that content_rect takes off, so a panel at its minimum has just
  // enough room for its largest child.
  glm::vec2 pad = skin ? glm::vec2(skin->content.left + skin->content.right, skin->content.top + skin->content.bottom)
                       : glm::vec2(0.0f);
  return largest_minimum(direct_children()) + pad;
}

void SkinPanel::arrange() {
  const Rect2 inner = content_rect();
  for (Widget* k : direct_children()) fit_child(*k, inner);
  place_anchored(false);
}

void SkinPanel::draw(Canvas& canvas) {
  if (const BoxSkin* skin = this->skin()) canvas.draw_box({{0, 0}, size()}, *skin);
}

}  // namespace zel
