/*
 * Smooths the camera's floor point, maps move families to colours, keeps the touch pad's state and
 * works out which inputs can start which move. The pad's setters store a value and then lift held
 * fingers, ask for a new layout, or both. For the guide, `available` is the centre: it takes its
 * starting move from `anchor_move`, asks the graph which targets link to it and resolves input
 * clashes by row order. `contextual` and `available_text` then cut its rows to one per move, so a
 * change in its ordering changes what both of them show. `help_text` reads the graph directly
 * instead.
 */
#include "session/scene_companions.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "rules/move_definition.hpp"
#include "rules/move_graph.hpp"
#include "session/input_mapper.hpp"

namespace zel {

glm::dvec2 CameraFollow::step(glm::dvec2 target, double dt) {
  const glm::dvec2 offset = target - focus;
  const double distance = glm::length(offset);
  // The division runs only when the distance exceeds the dead zone, so with a zone of 0 or more it
  // never divides by zero. With focus (0, 0), target (1.35, 0) and a 0.35 zone, the desired point
  // is (1.0, 0).
  const glm::dvec2 desired = distance > dead_zone_m ? target - offset / distance * dead_zone_m : focus;
  // The exponent makes the result independent of the frame rate: for a resting target, two steps
  // of dt / 2 land where one step of dt does. After 0.45 s at the default half-life k is 0.5, so
  // the focus above moves to (0.5, 0). A negative dt counts as 0 and leaves the focus still.
  const double k = half_life_s <= 0.0 ? 1.0 : 1.0 - std::pow(0.5, std::max(dt, 0.0) / half_life_s);
  focus += (desired - focus) * k;
  return focus;
}

namespace {

// Takes 0xRRGGBB and scales each byte to 0..1: 0x00c8d4 gives 0, 200/255 and 212/255. Bits above
// the lowest 24 are ignored.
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
  // The map's transparent `std::less<>` lets a string_view be looked up without building a
  // std::string.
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
  set_visible(false);  // shown by the session's settings
}

void TouchControls::early_input(DeviceEvent& event) {
  const auto* finger = event.as<DeviceEvent::Touch>();
  // A finger lifting does not count, only one going down. The event is just read here.
  if (finger && finger->pressed && (!visible() || _rhythm_only)) touch_detected.emit();
}

void TouchControls::set_size_scale(double value) {
  _size_scale = std::clamp(value, 0.7, 1.5);
  relayout();
}

void TouchControls::set_opacity(double value) {
  _opacity = std::clamp(value, 0.2, 1.0);
  // The qualified call is required: the unqualified name would find this method again and recurse
  // without end.
  Widget::set_opacity(static_cast<float>(_opacity));
}

void TouchControls::set_rhythm_only(bool value) {
  // Setting the same value again must not lift the fingers the player is holding.
  if (value == _rhythm_only) return;
  _rhythm_only = value;
  release_all();
}

void TouchControls::on_visibility_changed() {
  if (!visible()) release_all();
}

void TouchControls::set_mode(const std::string& value, bool tutorial_needs_chord) {
  // The comparison below uses the resolved layout, not the requested value. Asking for
  // "simplificado" while the tutorial needs the chord gives "completo", so a pad already in
  // "completo" keeps its fingers and layout. An unknown value also means "completo".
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
  // The pad works without a mapper; it then has nothing to release and only redraws.
  if (input) input->release_touch();
  redraw();
}

void TouchControls::show_rhythm_feedback(const std::string& control, const RhythmTapResult& result) {
  _rhythm_feedback[control] = result;
  redraw();
}

// With start position 0, `rfind` can match only at the beginning, which makes this a prefix test.
bool ChapterControls::is_chapter(const MoveGraph& graph) { return graph.catalog_version.rfind("story_", 0) == 0; }

namespace {

std::string key_label(std::string_view id) {
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"toprock", "J (A)"},          {"footwork", "K (B)"},          {"power", "L (X)"},
      {"freeze", "I (Y)"},           {"mod_a", "Q (LB)"},            {"mod_b", "E (RB)"},
      {"down", "Seta baixo"},        {"up", "Seta cima"},            {"left", "Seta esquerda"},
      {"right", "Seta direita"}};
  const auto it = labels.find(id);
  return it != labels.end() ? it->second : std::string(id);
}

}  // namespace

std::string ChapterControls::input_label(const MoveInput& input) {
  std::string label;
  if (!input.modifier.empty()) label += key_label(input.modifier) + "+";
  if (!input.direction.empty()) label += key_label(input.direction) + "+";
  return label + key_label(input.action);
}

const MoveDefinition* ChapterControls::anchor_move(const MoveGraph& graph, const MoveDefinition* move) {
  if (!move || !move->is_bridge) return move;
  std::string_view stance = move->exit_stance;
  // The prefix is optional here: a stance without "ch:" is looked up as it stands. If the graph
  // has no such move, the bridge itself remains the anchor.
  if (stance.rfind("ch:", 0) == 0) stance.remove_prefix(3);
  const MoveDefinition* target = graph.get_move(stance);
  return target ? target : move;
}

std::vector<ControlRow> ChapterControls::available(const MoveGraph& graph, const MoveDefinition* move,
                                                   bool assisted) {
  const MoveDefinition* anchor = anchor_move(graph, move);
  if (!anchor) return {};
  std::vector<ControlRow> linked_scoped, linked_generic, loose;
  for (const MoveDefinition* target : graph.selectable_moves()) {
    if (target->is_bridge || target->family == "idle" || target->inputs.empty()) continue;
    // Outside assisted training a move is not offered as its own successor unless it loops.
    if (!assisted && target == anchor && !anchor->loopable) continue;
    const bool linked = graph.check_link(*anchor, *target).ok;
    if (!assisted && !linked) continue;
    std::vector<ControlRow> scoped, generic;
    for (const MoveInput& entry : target->inputs) {
      // An entry with a `from` list counts only if the list names the anchor. During a bridge that
      // is the move the bridge leads to, not the bridge's own id.
      if (!entry.from.empty() && std::find(entry.from.begin(), entry.from.end(), anchor->id) == entry.from.end()) {
        continue;
      }
      ControlRow row{input_label(entry), target->id,     target->display_name,
                     target->family,     entry.action,   entry.modifier,
                     entry.direction.empty() ? "neutral" : entry.direction,
                     !entry.from.empty(), linked};
      (row.scoped ? scoped : generic).push_back(std::move(row));
    }
    if (linked) {
      linked_scoped.insert(linked_scoped.end(), scoped.begin(), scoped.end());
      linked_generic.insert(linked_generic.end(), generic.begin(), generic.end());
    } else {
      loose.insert(loose.end(), scoped.begin(), scoped.end());
      loose.insert(loose.end(), generic.begin(), generic.end());
    }
  }
  // This order sets the priority for the claims below: an input limited to the current move beats
  // a generic one, and a linked move beats a loose one.
  std::vector<ControlRow> ordered = std::move(linked_scoped);
  ordered.insert(ordered.end(), linked_generic.begin(), linked_generic.end());
  ordered.insert(ordered.end(), loose.begin(), loose.end());

  std::map<std::string, std::string> claims;  // input key -> move id
  std::vector<ControlRow> rows;
  for (ControlRow& row : ordered) {
    const std::string key = row.action + "|" + row.modifier + "|" + row.direction;
    const auto [it, fresh] = claims.emplace(key, row.move_id);
    // `emplace` leaves an existing claim alone, so `it` shows the first owner. If a scoped row of
    // move A and a generic row of move B share "footwork||down", A keeps it and B's row is
    // dropped. A second row of A with that key stays.
    if (!fresh && it->second != row.move_id) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ControlRow> ChapterControls::contextual(const MoveGraph& graph, const MoveDefinition* move,
                                                    bool assisted) {
  std::vector<ControlRow> rows;
  for (ControlRow& row : available(graph, move, assisted)) {
    const bool seen = std::any_of(rows.begin(), rows.end(), [&](const ControlRow& r) { return r.move_id == row.move_id; });
    if (!seen) rows.push_back(std::move(row));
  }
  return rows;
}

std::string ChapterControls::available_text(const MoveGraph& graph, const MoveDefinition* move, bool assisted) {
  std::vector<ControlRow> rows = available(graph, move, assisted);
  // Loose rows are dropped only if at least one linked row exists; otherwise the assisted hint
  // would be left empty though inputs are known.
  if (assisted && std::any_of(rows.begin(), rows.end(), [](const ControlRow& r) { return r.linked; })) {
    std::erase_if(rows, [](const ControlRow& r) { return !r.linked; });
  }
  std::vector<std::string> seen;
  std::string items;
  for (const ControlRow& row : rows) {
    if (std::find(seen.begin(), seen.end(), row.move_id) != seen.end()) continue;
    // Repeated moves are skipped before this test, so the limit counts distinct moves: the ninth
    // ends the list. Outside assisted training there is no limit.
    if (assisted && seen.size() >= MAX_TEXT_ITEMS) break;
    seen.push_back(row.move_id);
    if (!items.empty()) items += " · ";
    items += row.input + " " + row.name;
  }
  return "Agora: " + (items.empty() ? std::string("— (termina sozinho)") : items);
}

std::string ChapterControls::help_text(const MoveGraph& graph, bool) {
  std::string text;
  for (const MoveDefinition* move : graph.selectable_moves()) {
    if (!text.empty()) text += "\n";
    // Shows raw ids with the action first, such as "power+mod_a", unlike `input_label`, which puts
    // the modifier first and uses key labels.
    text += move->input_action + (move->input_modifier.empty() ? "" : "+" + move->input_modifier) + "  " +
            move->display_name;
  }
  return text;
}

}  // namespace zel
