#include "session/scene_companions.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "rules/move_graph.hpp"
#include "session/input_mapper.hpp"

namespace zel {

glm::dvec2 CameraFollow::step(glm::dvec2 target, double dt) {
  const glm::dvec2 offset = target - focus;
  const double distance = glm::length(offset);
  const glm::dvec2 desired = distance > dead_zone_m ? target - offset / distance * dead_zone_m : focus;
  const double k = half_life_s <= 0.0 ? 1.0 : 1.0 - std::pow(0.5, std::max(dt, 0.0) / half_life_s);
  focus += (desired - focus) * k;
  return focus;
}

namespace {

glm::vec3 hex(unsigned rgb) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f};
}

}  // namespace

const std::map<std::string, glm::vec3, std::less<>>& GraffitiTheme::FAMILY_COLORS() {
  static const std::map<std::string, glm::vec3, std::less<>> colors = {
      {"toprock", hex(0x00c8d4)}, {"footwork", hex(0x70ff35)},   {"power", ORANGE},
      {"freeze", hex(0xdb92ff)},  {"transition", hex(0xc5bdc9)}, {"idle", hex(0xfff7e7)}};
  return colors;
}

glm::vec3 GraffitiTheme::family_color(std::string_view family, glm::vec3 fallback) {
  const auto& colors = FAMILY_COLORS();
  const auto it = colors.find(family);
  return it != colors.end() ? it->second : fallback;
}

RhythmHighway::RhythmHighway(std::string name) : Widget(std::move(name)) {
  set_anchor_preset(AnchorPreset::FullRect);
  set_pointer_rule(PointerRule::Ignore);
}

TouchControls::TouchControls(std::string name) : Widget(std::move(name)) {
  set_anchor_preset(AnchorPreset::FullRect);
  set_pointer_rule(PointerRule::Ignore);  // no buttons to press yet
}

void TouchControls::early_input(DeviceEvent& event) {
  const auto* finger = event.as<DeviceEvent::Touch>();
  if (finger && finger->pressed && (!visible() || _rhythm_only)) touch_detected.emit();
}

void TouchControls::set_size_scale(double value) {
  _size_scale = std::clamp(value, 0.7, 1.5);
  relayout();
}

void TouchControls::set_opacity(double value) {
  _opacity = std::clamp(value, 0.2, 1.0);
  Widget::set_opacity(static_cast<float>(_opacity));
}

void TouchControls::set_rhythm_only(bool value) {
  if (value == _rhythm_only) return;
  _rhythm_only = value;
  release_all();
}

void TouchControls::on_visibility_changed() {
  if (!visible()) release_all();
}

void TouchControls::set_mode(const std::string& value, bool tutorial_needs_chord) {
  const std::string layout = value == "simplificado" && !tutorial_needs_chord ? "simplificado" : "completo";
  if (layout == _mode) return;
  _mode = layout;
  release_all();
  relayout();
}

void TouchControls::relayout() {
  ++relayouts;
  queue_layout();
  redraw();
}

void TouchControls::release_all() {
  if (input) input->release_touch();
  redraw();
}

void TouchControls::show_rhythm_feedback(const std::string& control, const RhythmTapResult& result) {
  _rhythm_feedback[control] = result;
  redraw();
}

bool ChapterControls::is_chapter(const MoveGraph& graph) { return graph.catalog_version.rfind("story_", 0) == 0; }

std::string ChapterControls::help_text(const MoveGraph& graph, bool) {
  std::string text;
  for (const MoveDefinition* move : graph.selectable_moves()) {
    if (!text.empty()) text += "\n";
    text += move->input_action + (move->input_modifier.empty() ? "" : "+" + move->input_modifier) + "  " +
            move->display_name;
  }
  return text;
}

}  // namespace zel
