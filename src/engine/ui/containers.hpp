#pragma once
// Containers: widgets that place their direct, visible widget children themselves (anything
// under plain child nodes stays anchored) and need what their children need. Children are
// placed by their sizing on each axis (Widget::fit_child); hidden children take no room.
//
// - Column / Row: children one after another down / across, `separation` apart (constant
//   "separation"). Children that expand share the room left over in proportion to their
//   stretch, none smaller than its minimum; when none expands, `alignment` puts the run at the
//   start, centre or end. Across the run each child takes the container's full size or its
//   minimum by its sizing.
// - FlowBox: children in rows that wrap at the container's width (constants "h_separation",
//   "v_separation"); in each row the children that expand share the rest of the row, so equal
//   expanding children make a flowing grid. Its minimum is its widest child by the height of
//   the rows at its current width.
// - GridBox: children in `columns` columns, row by row; a column is as wide as its widest
//   child, a row as tall as its tallest; columns (rows) holding a child that expands across
//   (down) share the room left over equally.
// - MarginBox: its children fill it inside margins (constants "margin_left", "margin_top",
//   "margin_right", "margin_bottom").
// - CentreBox: its children at their minimum size in its centre.
// - SkinPanel: draws its skin (skin "panel") and puts its children inside the skin's content
//   margins.
// All containers pass the pointer on, except SkinPanel, which takes it.
#include "engine/ui/widget.hpp"

namespace zel {

enum class RunAlign { Begin, Centre, End };

// Column and Row.
class LineBox : public Widget {
 public:
  bool vertical() const { return _vertical; }
  RunAlign alignment() const { return _align; }
  void set_alignment(RunAlign align);
  // The separation override (the style's "separation" otherwise).
  void set_separation(float separation) { set_constant_override("separation", separation); }
  float separation() const;

 protected:
  LineBox(bool vertical, std::string name);
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_style_changed() override { _separation = -1.0f; }

 private:
  bool _vertical;
  mutable float _separation = -1.0f;  // read from the style when below 0
  RunAlign _align = RunAlign::Begin;
};

class Column : public LineBox {
 public:
  explicit Column(std::string name = "Column") : LineBox(true, std::move(name)) {}
  std::string_view type_name() const override { return "Column"; }
  std::span<const std::string_view> style_kinds() const override;
};

class Row : public LineBox {
 public:
  explicit Row(std::string name = "Row") : LineBox(false, std::move(name)) {}
  std::string_view type_name() const override { return "Row"; }
  std::span<const std::string_view> style_kinds() const override;
};

class FlowBox : public Widget {
 public:
  explicit FlowBox(std::string name = "FlowBox");
  std::string_view type_name() const override { return "FlowBox"; }
  std::span<const std::string_view> style_kinds() const override;
  RunAlign alignment() const { return _align; }
  // Where rows without expanding children sit.
  void set_alignment(RunAlign align);
  void set_separation(float h, float v);
  // Rows at the current width (for tests).
  int row_count() const;

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_resized() override;

 private:
  struct Line {
    std::size_t first, count;
    float width, height;
  };
  std::vector<Line> lines(const std::vector<Widget*>& kids, float width) const;
  glm::vec2 separations() const;
  void on_style_changed() override { _seps.x = -1.0f; }
  RunAlign _align = RunAlign::Begin;
  mutable glm::vec2 _seps{-1.0f};
  mutable float _measured_width = -1.0f;
};

class GridBox : public Widget {
 public:
  explicit GridBox(int columns = 1, std::string name = "GridBox");
  std::string_view type_name() const override { return "GridBox"; }
  std::span<const std::string_view> style_kinds() const override;
  int columns() const { return _columns; }
  void set_columns(int columns);
  void set_separation(float h, float v);

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_style_changed() override { _seps.x = -1.0f; }

 private:
  glm::vec2 separations() const;
  int _columns;
  mutable glm::vec2 _seps{-1.0f};
};

class MarginBox : public Widget {
 public:
  explicit MarginBox(std::string name = "MarginBox");
  std::string_view type_name() const override { return "MarginBox"; }
  std::span<const std::string_view> style_kinds() const override;
  // Overrides of the four margins.
  void set_margins(const Margins& margins);
  Margins margins() const;

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_style_changed() override { _margins_valid = false; }

 private:
  mutable Margins _margins;
  mutable bool _margins_valid = false;
};

class CentreBox : public Widget {
 public:
  explicit CentreBox(std::string name = "CentreBox");
  std::string_view type_name() const override { return "CentreBox"; }
  std::span<const std::string_view> style_kinds() const override;

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
};

class SkinPanel : public Widget {
 public:
  explicit SkinPanel(std::string name = "SkinPanel");
  std::string_view type_name() const override { return "SkinPanel"; }
  std::span<const std::string_view> style_kinds() const override;
  // An override of the panel's skin.
  void set_skin(const BoxSkin& skin) { set_skin_override("panel", skin); }
  // Where the children go: the rectangle inside the skin's content margins.
  Rect2 content_rect() const;
  void draw(Canvas& canvas) override;

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_style_changed() override { _skin_valid = false; }

 private:
  const BoxSkin* skin() const;
  mutable std::optional<BoxSkin> _skin;
  mutable bool _skin_valid = false;
};

}  // namespace zel
