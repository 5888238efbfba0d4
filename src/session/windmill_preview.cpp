/*
 * Plays motion-capture clips in a paused scene by posing a model at a beat position instead of
 * letting its clip player run. On entering the tree it collects the versions whose files exist and
 * builds the panel; `open` pauses the tree and starts a version, which is loaded on first use and
 * kept in `_loaded`. From then on `process` hands each frame to `update`, which moves `_t`,
 * resolves it to a clip and a time, and seeks the player there. A frame capture uses the same path
 * with `_t` fixed, then saves the image from the drawn-frame hook and quits.
 */
#include "session/windmill_preview.hpp"

#include <cmath>
#include <set>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/choice_list.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "engine/ui/ui_layer.hpp"
#include "session/beat_conductor.hpp"
#include "session/session_options.hpp"

namespace zel {

namespace {

constexpr std::string_view TAG = "windmill";
// The panel's layer: over the HUD's.
constexpr int PANEL_LAYER = 5;
constexpr float PANEL_WIDTH = 460.0f;
constexpr float PANEL_MARGIN = 12.0f;

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Reports the match through `found` rather than by the result, because an option with nothing
// after its `=` also gives an empty view.
std::string_view value_after(std::string_view arg, std::string_view prefix, bool& found) {
  found = arg.substr(0, prefix.size()) == prefix;
  return found ? arg.substr(prefix.size()) : std::string_view{};
}

// Shows or hides a node of the scene: a 3D node, a UI layer, or the UI layers under it.
void set_shown(Node* node, bool shown) {
  if (!node) return;
  if (auto* n3 = dynamic_cast<Node3D*>(node)) {
    n3->visible = shown;
    return;
  }
  if (auto* layer = dynamic_cast<UiLayer*>(node)) {
    layer->set_visible(shown);
    return;
  }
  // Any other node counts as a group and its children are searched. The walk stops at the first 3D
  // node or UI layer on a branch, so flags further down keep their values.
  for (const auto& child : node->children()) set_shown(child.get(), shown);
}

// The capture loader: a model with one skeleton and a clip player holding the capture's clips.
std::unique_ptr<Node3D> load_capture(const std::filesystem::path& path) {
  GltfImportResult imported = import_gltf(path);
  if (!imported.ok()) return nullptr;
  if (imported.root->find_all<Skeleton>().size() != 1 || !imported.root->find_first<ClipPlayer>()) return nullptr;
  return std::move(imported.root);
}

}  // namespace

// ---- Tables -------------------------------------------------------------------------------

const std::vector<WindmillPreview::Version>& WindmillPreview::versions() {
  // Being a local static, the table never moves, so the `Version` pointers held in `_available`
  // and in `Loaded` stay valid.
  static const std::vector<Version> table{
      {"tutorial_v3",
       "Windmill nível 1 · tutorial v3 (MiMo: pernas esticadas)",
       "mocap_windmill_tutorial_v3.glb",
       {{"windmill_beginner_tutorial_v3_entry", 1},
        {"windmill_beginner_tutorial_v3", 3},
        {"windmill_beginner_tutorial_v3_exit", 1}}},
      {"tutorial_v2",
       "Windmill nível 1 · tutorial v2",
       "mocap_windmill_tutorial_v2.glb",
       {{"windmill_beginner_tutorial_v2_entry", 1},
        {"windmill_beginner_tutorial_v2", 3},
        {"windmill_beginner_tutorial_v2_exit", 1}}},
      {"tutorial_v1",
       "Windmill nível 1 · tutorial v1",
       "mocap_windmill_tutorial_v1.glb",
       {{"windmill_beginner_tutorial_v1_entry", 1},
        {"windmill_beginner_tutorial_v1", 3},
        {"windmill_beginner_tutorial_v1_exit", 1}}},
      {"hybrid_v2",
       "Windmill híbrido v2 (captura CMU, saída backspin)",
       "mocap_windmill_hybrid_v2.glb",
       {{"windmill_beginner_hybrid_v2_entry", 1},
        {"windmill_beginner_hybrid_v2_first", 1},
        {"windmill_beginner_hybrid_v2", 2},
        {"windmill_beginner_hybrid_v2_exit", 1}}},
  };
  return table;
}

const WindmillPreview::Version* WindmillPreview::version(std::string_view id) {
  for (const Version& v : versions()) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// The `=` is part of each prefix, which keeps `--windmill=` from matching `--windmill-capture=`.
// Unknown arguments are skipped, and the last of several equal options wins, except that `open` is
// never set back to false.
WindmillPreview::Options WindmillPreview::Options::from_args(const std::vector<std::string>& args) {
  Options o;
  for (const std::string& a : args) {
    const std::string_view arg(a);
    bool found = false;
    if (arg == "--preview-windmill") {
      o.open = true;
    } else if (const auto v = value_after(arg, "--windmill=", found); found) {
      o.version = std::string(v);
      o.open = true;
    } else if (const auto m = value_after(arg, "--avatar=", found); found) {
      o.avatar_mode = std::string(m);
    } else if (const auto p = value_after(arg, "--windmill-capture=", found); found) {
      o.capture_path = std::string(p);
      if (!o.capture_path.empty()) o.open = true;
    } else if (const auto b = value_after(arg, "--windmill-beat=", found); found) {
      o.capture_beat = SessionOptions::lenient_number(b);
    }
  }
  return o;
}

// The main turn clip has no suffix of its own, so it is what remains after the three checks.
std::string WindmillPreview::phase_name(std::string_view clip) {
  if (ends_with(clip, "_entry")) return "entrada";
  if (ends_with(clip, "_exit")) return "saída";
  if (ends_with(clip, "_first")) return "1ª volta";
  return "volta";
}

// Rounds instead of truncating, so a product just below a whole number does not lose one percent;
// 0.25 gives "Velocidade 25%".
std::string WindmillPreview::speed_text(double speed) {
  return strf("Velocidade %d%%", static_cast<int>(std::lround(speed * 100.0)));
}

// The beats count from the start of the clip, not of the sequence: 2.5 beats into an `_exit` clip
// reads "saída · 2.5 beat".
std::string WindmillPreview::status_text(std::string_view clip, double clip_beats) {
  return strf("Treino pausado · %s · %.1f beat  ·  S velocidade", phase_name(clip).c_str(), clip_beats);
}

// ---- Life ---------------------------------------------------------------------------------

WindmillPreview::WindmillPreview(std::string name) : Node3D(std::move(name)) {
  // It is what runs while it has the training paused.
  set_pause_rule(PauseRule::Always);
}

WindmillPreview::~WindmillPreview() = default;

void WindmillPreview::set_renderer(RenderBackend* renderer) {
  _drawn.connect(renderer, [this] { _on_frame_drawn(); });
}

void WindmillPreview::on_enter_tree() {
  if (_layer) return;  // set up once
  _options = Options::from_args(HostInfo::current().user_args);
  _available.clear();
  for (const Version& v : versions()) {
    if (paths::developer_file(std::string(CAPTURE_FOLDER) + std::string(v.file))) _available.push_back(&v);
  }
  if (_available.empty()) {
    set_process_enabled(false);
    return;
  }
  _build_panel();
  // A requested id that is unknown, or whose file is absent, leaves the first available version
  // selected.
  const Version* chosen = _available.front();
  for (const Version* v : _available) {
    if (v->id == _options.version) chosen = v;
  }
  _list->select_id(chosen->id);
  const bool open_now = _options.open;
  const bool capture = !_options.capture_path.empty();
  // Opening needs the tree and the sibling nodes, so it is put off until after this node's entry.
  // The capture starts in the same call, because `update` poses nothing until a version is
  // current.
  call_deferred([this, open_now, capture] {
    if (open_now) open();
    if (capture) start_frame_capture();
  });
}

void WindmillPreview::_build_panel() {
  _layer = make_child<UiLayer>("WindmillPanel", PANEL_LAYER);
  auto* column = _layer->make_child<Column>("Controls");
  // At the top right, growing leftwards to the panel's width.
  column->set_anchors(1.0f, 0.0f, 1.0f, 0.0f);
  // Both horizontal anchors sit on the right edge, so the left side lands at -12 - 460 = -472 and
  // the right side at -12, which makes the column 460 wide.
  column->set_offsets(-PANEL_MARGIN - PANEL_WIDTH, PANEL_MARGIN, -PANEL_MARGIN, PANEL_MARGIN);
  _toggle = column->make_child<PushButton>(std::string(TOGGLE_CLOSED), "Toggle");
  // The buttons and the list never take focus, so a press of S is not aimed at one of them before
  // `late_input` sees it.
  _toggle->set_focus_rule(FocusRule::Never);
  _toggle->pressed.connect([this] { toggle(); });

  _list = column->make_child<ChoiceList>("Versions");
  _list->set_focus_rule(FocusRule::Never);
  for (const Version* v : _available) _list->add_item(std::string(v->label), std::string(v->id));
  _list->chosen.connect([this](int) { start_version(_list->selected_id()); });

  _repeat = column->make_child<PushButton>(std::string(REPEAT_TEXT), "Repeat");
  _repeat->set_focus_rule(FocusRule::Never);
  _repeat->pressed.connect([this] { repeat(); });

  _speed = column->make_child<PushButton>(speed_text(speed()), "Speed");
  _speed->set_focus_rule(FocusRule::Never);
  _speed->pressed.connect([this] { next_speed(); });

  _status = column->make_child<TextLabel>("", "Status");
  _show_controls(false);
}

// The toggle button is left out on purpose: it has to stay visible while the overlay is closed, to
// open it.
void WindmillPreview::_show_controls(bool shown) {
  for (Widget* w : std::initializer_list<Widget*>{_list, _repeat, _speed, _status}) w->set_visible(shown);
}

Node* WindmillPreview::_sibling(std::string_view name) const { return parent() ? parent()->find_child(name) : nullptr; }

void WindmillPreview::_set_training_shown(bool shown) {
  set_shown(_sibling("Dancer"), shown);
  set_shown(_sibling("Hud"), shown);
}

// ---- Keys ---------------------------------------------------------------------------------

void WindmillPreview::late_input(DeviceEvent& event) {
  if (inert()) return;
  const auto* key = event.as<DeviceEvent::Key>();
  if (!key || !key->pressed || key->echo) return;
  if (key->physical == KeyId::F7) {
    toggle();
    event.claim();
  } else if (key->physical == KeyId::S && _active) {
    next_speed();
    event.claim();
  }
}

// ---- Opening and closing ------------------------------------------------------------------

void WindmillPreview::toggle() {
  if (_active) {
    close();
  } else {
    open();
  }
}

void WindmillPreview::open() {
  // A tree that is already paused is refused, because `close` unpauses without asking who paused
  // it and would end a pause that is not its own.
  if (inert() || _active || !tree() || tree()->is_paused()) return;
  if (auto* conductor = dynamic_cast<BeatConductor*>(_sibling("BeatConductor"))) conductor->pause_clock();
  tree()->set_paused(true);
  _set_training_shown(false);
  _show_controls(true);
  _toggle->set_text(std::string(TOGGLE_OPEN));
  _active = true;
  // If this load fails the overlay stays open with the failure in the status line, and another
  // version can be chosen.
  start_version(_list->selected_id());
}

void WindmillPreview::close() {
  // Without this guard, closing twice would unpause the tree and resume the clock for a pause the
  // overlay does not hold.
  if (!_active) return;
  // `_current` stays set after closing. It is `_active` that stops `update`, and the next `open`
  // starts its version again from beat 0.
  _hide_models();
  _set_training_shown(true);
  if (auto* conductor = dynamic_cast<BeatConductor*>(_sibling("BeatConductor"))) conductor->resume_clock();
  if (tree()) tree()->set_paused(false);
  _toggle->set_text(std::string(TOGGLE_CLOSED));
  _show_controls(false);
  _active = false;
}

void WindmillPreview::next_speed() {
  if (inert()) return;
  // Cycles 100 %, 50 %, 25 % and back to 100 %. `_t` is not touched, so playback goes on from the
  // same beat.
  _speed_index = (_speed_index + 1) % static_cast<int>(SPEEDS.size());
  _speed->set_text(speed_text(speed()));
}

void WindmillPreview::repeat() {
  // Only the position changes here; the pose follows at the next `update`.
  if (!_current.empty()) _t = 0.0;
}

// ---- Versions -----------------------------------------------------------------------------

void WindmillPreview::_hide_models() {
  // Hidden models stay loaded for a quick return. They are all shown at the same spot, so the
  // others must be hidden before one appears.
  for (auto& [id, loaded] : _loaded) {
    if (loaded.model) loaded.model->visible = false;
    if (loaded.player) loaded.player->stop(true);
  }
}

void WindmillPreview::start_version(const std::string& id) {
  _hide_models();
  // Cleared before anything can fail, so an unknown id or a failed load leaves no current version:
  // `update` then does nothing and `total` gives 0.
  _current.clear();
  const Version* v = version(id);
  if (!v) return;
  auto it = _loaded.find(id);
  if (it == _loaded.end()) {
    // A failure is not remembered, so choosing the version again tries the load again.
    if (!_load(*v)) {
      _status_text = std::string(LOAD_FAILED) + std::string(v->file);
      if (_status) _status->set_text(_status_text);
      return;
    }
    it = _loaded.find(id);
  }
  _current = id;
  it->second.model->set_position({0.0f, 0.0f, 0.0f});
  it->second.model->visible = true;
  _t = 0.0;
  // Brings the list into step when the caller was not the list itself.
  _list->select_id(id);
}

// Adds an entry to `_loaded` only when every part is ready; on false the map is unchanged and no
// model is left among the children.
bool WindmillPreview::_load(const Version& version) {
  const auto capture_file = paths::developer_file(std::string(CAPTURE_FOLDER) + std::string(version.file));
  if (!capture_file) return false;
  const auto standard_path = paths::packaged(TechnicalBody::STANDARD_MODEL_PATH);
  const std::shared_ptr<PoseSampler> standard = standard_path ? PoseSampler::from_scene(*standard_path) : nullptr;
  // A missing standard model fails the load in either avatar mode, although only the mentor import
  // uses it.
  if (!standard) return false;
  std::unique_ptr<Node3D> model = load_capture(*capture_file);
  if (!model) return false;

  if (_options.avatar_mode == AVATAR_MESHY) {
    // If the mentor cannot be loaded, the block is skipped and the capture's own model is used.
    if (std::unique_ptr<Node3D> mentor = Meshy::load_model(Meshy::default_path(), *standard)) {
      std::vector<std::string> ids;
      std::set<std::string_view> seen;
      for (const Step& s : version.sequence) {
        if (seen.insert(s.clip).second) ids.emplace_back(s.clip);
      }
      // The clips must be on the mentor before their contacts can be fitted, and both steps come
      // before `model` is replaced, since `add_clips` reads from the capture.
      Meshy::add_clips(*mentor, *model, ids);
      Meshy::fit_contacts(*mentor, ids);
      model = std::move(mentor);  // the capture's own model is freed here
    }
  }

  Loaded loaded;
  loaded.version = &version;
  // From here the child list owns the model, and `Loaded` holds plain pointers into it. Removing
  // the child while its entry remains would leave those pointers dangling.
  loaded.model = add_child(std::move(model));
  // Sampled from the model that will be shown, so the lengths belong to the clips that are played.
  loaded.sampler = PoseSampler::from_model(*loaded.model);
  loaded.player = loaded.model->find_first<ClipPlayer>();
  if (!loaded.sampler || !loaded.player) {
    remove_child(loaded.model);
    return false;
  }
  // With an entry of 4 beats, a turn of 2 played three times and an exit of 3, the total is 4 + 6
  // + 3 = 13.
  for (const Step& s : version.sequence) loaded.total += loaded.sampler->length(s.clip) * s.repeats;
  loaded.model->visible = false;
  _loaded.emplace(std::string(version.id), std::move(loaded));
  return true;
}

double WindmillPreview::total() const {
  const auto it = _loaded.find(_current);
  return it == _loaded.end() ? 0.0 : it->second.total;
}

Node3D* WindmillPreview::model_of(std::string_view id) const {
  const auto it = _loaded.find(id);
  return it == _loaded.end() ? nullptr : it->second.model;
}

ClipPlayer* WindmillPreview::player_of(std::string_view id) const {
  const auto it = _loaded.find(id);
  return it == _loaded.end() ? nullptr : it->second.player;
}

// ---- Every frame --------------------------------------------------------------------------

void WindmillPreview::process(double delta) {
  if (_capture == Capture::WaitOneFrame) {
    _capture = Capture::WaitDrawn;
    // Counting starts once the pose is being set, so frames drawn earlier do not count towards the
    // capture.
    _drawn_since_capture = 0;
    _t = _options.capture_beat;
    // A delta of 0 adds no time but still wraps the position: beat 15 of a 13-beat sequence shows
    // beat 2.
    update(0.0);
    return;
  }
  // The frame capture holds the pose it was asked for.
  if (_capture == Capture::WaitDrawn || _capture == Capture::Done) return;
  update(delta);
}

void WindmillPreview::update(double delta) {
  if (!_active || _current.empty()) return;
  // `_current` is set only after its entry exists, and entries are not erased, so `at` finds it.
  const Loaded& loaded = _loaded.at(_current);
  // At 95 BPM, 0.6 s advances 0.95 beat at full speed and 0.475 at half speed.
  _t += delta * BPM / 60.0 * speed();
  // The check on the length keeps `fmod` from dividing by zero, which would turn `_t` into NaN.
  _t = loaded.total > 0.0 ? std::fmod(_t, loaded.total) : 0.0;
  // `fmod` keeps the sign, so a negative position needs this step: -1 in a 13-beat sequence
  // becomes 12.
  if (_t < 0.0) _t += loaded.total;
  // With an entry of 4 beats and turns of 2, position 7 leaves 3 after the entry and 1 after the
  // first turn, so it is beat 1 of the second turn. Position 4 is still the entry's end, as a clip
  // includes its last beat.
  const Position at = resolve(loaded.version->sequence, _t, [&](std::string_view clip) { return loaded.sampler->length(clip); });
  if (at.clip.empty() || !loaded.player->has_animation(at.clip)) return;
  // Plays only on a change of clip or after a stop; within a clip, the seek below does the moving.
  if (loaded.player->assigned_animation() != at.clip || !loaded.player->is_playing()) loaded.player->play(at.clip, 0.0);
  loaded.player->speed_scale = 0.0;  // held where the position puts it
  loaded.player->seek(at.time, true);
  _status_text = status_text(at.clip, at.time);
  if (_status) _status->set_text(_status_text);
}

// ---- Frame capture ------------------------------------------------------------------------

void WindmillPreview::start_frame_capture() {
  if (inert() || _options.capture_path.empty()) return;
  // The pose does not depend on the speed, as the capture updates with a delta of 0; the reset
  // makes the button read 100 %.
  _speed_index = 0;
  _speed->set_text(speed_text(speed()));
  _capture = Capture::WaitOneFrame;
}

void WindmillPreview::_on_frame_drawn() {
  if (_capture != Capture::WaitDrawn) return;
  // The first three drawn frames return here and the fourth goes on to save.
  if (++_drawn_since_capture < CAPTURE_DRAWN_FRAMES) return;
  // Set before saving, so frames drawn while the program is quitting do not save again, and
  // `process` keeps holding the pose.
  _capture = Capture::Done;
  const bool saved = _save_capture();
  // A run whose one job was the still fails when there is none.
  if (tree()) tree()->quit(saved ? 0 : 1);
}

bool WindmillPreview::_save_capture() {
  const std::optional<Image> drawn = _drawn.renderer() ? _drawn.renderer()->read_frame() : std::nullopt;
  // A missing renderer, a failed read and an empty image all become one failure status, so the
  // code below reports them like a failed write.
  const Status saved =
      drawn && !drawn->empty() ? images::save_png(*drawn, _options.capture_path) : Status::failure("sem imagem");
  if (saved.ok) {
    console::tagged(TAG, "quadro salvo em " + _options.capture_path);
  } else {
    console::warn(strf("[%s] não foi possível salvar %s: %s", std::string(TAG).c_str(), _options.capture_path.c_str(),
                       saved.error.c_str()));
  }
  return saved.ok;
}

WindmillPreview* place_windmill_preview(Node& scene_root, RenderBackend* renderer) {
  auto preview = std::make_unique<WindmillPreview>();
  // Must come before `add_child`, which can bring the overlay into the tree. After that the scene
  // root owns it and the returned pointer only refers to it.
  preview->set_renderer(renderer);
  return scene_root.add_child(std::move(preview));
}

}  // namespace zel
