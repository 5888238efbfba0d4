#pragma once
// A developer overlay of the training scene for judging motion-capture takes of the beginner
// windmill: F7 pauses the training, hides the training dancer and the HUD and plays one capture
// sequence (entry, turns, exit) on the mentor's model, looping at 100 %, 50 % or 25 % of the
// tempo, with the phase and the beat shown; F7 again returns to the training where it stopped.
// From the command line it can also save one frame of a sequence as a PNG and quit.
//
// It sits in the training scene beside its three siblings "Dancer", "Hud" and "BeatConductor",
// and keeps running while the scene is paused. The capture files are developer files beside the
// project (CAPTURE_FOLDER), read only when present; without any of them the overlay is inert: no
// panel, no per-frame work, no keys taken. Nothing is ever run from the developer folders: the
// mentor import is our own (Meshy), the standard model the technical body's, and the capture
// files go through our glTF import.
//
// Options, read when the overlay enters the tree:
//   "--preview-windmill"       open at once
//   "--windmill=<id>"          preselect that version and open at once (the dancer reads the same
//                              option as its windmill clip override)
//   "--avatar=<mode>"          "meshy" (default): the captures on the mentor's model; any other
//                              value: on the capture file's own model
//   "--windmill-capture=<png>" open, save one frame as PNG there, then quit (with exit status 1
//                              when the image could not be saved)
//   "--windmill-beat=<beat>"   the sequence position of that frame (default 0; lenient number)
// Keys (presses, not repeats; taken): F7 opens or closes; S, while open, the next speed.
//
// Clip time runs in beats; the sequence position advances by the frame's seconds × BPM / 60 ×
// the speed and wraps around the sequence's length. The position resolves to the first clip
// (walking the entries and each repeat) whose length reaches the remaining beats; past the end,
// the last clip at its end. The frame capture holds the position it was asked for while it
// waits for the frames to be drawn, so the image shows the pose at that beat.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/node3d.hpp"
#include "session/frame_drawn_hook.hpp"

namespace zel {

class ChoiceList;
class ClipPlayer;
class Node;
class PoseSampler;
class PushButton;
class RenderBackend;
class TextLabel;
class UiLayer;
class Widget;

class WindmillPreview : public Node3D {
 public:
  static constexpr std::string_view NODE_NAME = "WindmillPreview";
  // Beside the project folder.
  static constexpr std::string_view CAPTURE_FOLDER = "../mocap_privado/cmu/output/";
  static constexpr double BPM = 95.0;
  static constexpr std::array<double, 3> SPEEDS = {1.0, 0.5, 0.25};
  static constexpr std::string_view AVATAR_MESHY = "meshy";
  // Frames drawn before the frame capture saves.
  static constexpr int CAPTURE_DRAWN_FRAMES = 4;

  static constexpr std::string_view TOGGLE_CLOSED = "Windmill nível 1 com o Tavico  [F7]";
  static constexpr std::string_view TOGGLE_OPEN = "Voltar ao treino  [F7]";
  static constexpr std::string_view REPEAT_TEXT = "Repetir";
  static constexpr std::string_view LOAD_FAILED = "Não foi possível carregar ";

  struct Step {
    std::string_view clip;
    int repeats = 1;
  };
  struct Version {
    std::string_view id;
    std::string_view label;
    std::string_view file;
    std::vector<Step> sequence;
  };
  // The capture sequences, in menu order.
  static const std::vector<Version>& versions();
  static const Version* version(std::string_view id);

  struct Options {
    bool open = false;  // "--preview-windmill", "--windmill=" or "--windmill-capture="
    std::string version;
    std::string avatar_mode{AVATAR_MESHY};
    std::string capture_path;
    double capture_beat = 0.0;
    static Options from_args(const std::vector<std::string>& args);
  };

  // "entrada", "saída", "1ª volta" or "volta", by the clip id's ending.
  static std::string phase_name(std::string_view clip);
  static std::string speed_text(double speed);
  static std::string status_text(std::string_view clip, double clip_beats);

  // The clip at a sequence position, with the time inside it.
  struct Position {
    std::string clip;
    double time = 0.0;
  };
  // `length` gives each clip's length in beats.
  template <class Length>
  static Position resolve(const std::vector<Step>& sequence, double t, Length&& length) {
    double rest = t;
    for (const Step& step : sequence) {
      const double l = length(step.clip);
      for (int i = 0; i < step.repeats; ++i) {
        if (l >= rest) return {std::string(step.clip), rest};
        rest -= l;
      }
    }
    if (sequence.empty()) return {};
    return {std::string(sequence.back().clip), length(sequence.back().clip)};
  }

  explicit WindmillPreview(std::string name = std::string(NODE_NAME));
  ~WindmillPreview() override;
  std::string_view type_name() const override { return "WindmillPreview"; }

  // The renderer whose drawn frames the frame capture saves (set before entering the tree).
  void set_renderer(RenderBackend* renderer);

  // ---- Read-outs ----
  bool inert() const { return _available.empty(); }
  bool active() const { return _active; }
  const std::vector<const Version*>& available() const { return _available; }
  const std::string& current() const { return _current; }
  double position() const { return _t; }
  int speed_index() const { return _speed_index; }
  double speed() const { return SPEEDS[static_cast<std::size_t>(_speed_index)]; }
  // The loaded sequence's length in beats (0 when none is current).
  double total() const;
  const std::string& status() const { return _status_text; }
  const Options& options() const { return _options; }
  // The panel (null while inert).
  UiLayer* panel() const { return _layer; }
  PushButton* toggle_button() const { return _toggle; }
  PushButton* repeat_button() const { return _repeat; }
  PushButton* speed_button() const { return _speed; }
  ChoiceList* version_list() const { return _list; }
  TextLabel* status_label() const { return _status; }
  // The shown model of a loaded version, null when none.
  Node3D* model_of(std::string_view id) const;
  ClipPlayer* player_of(std::string_view id) const;

  // ---- Operations (the keys and the panel's controls call these) ----
  void toggle();
  void open();
  void close();
  void next_speed();
  // Back to the sequence's start, at the current speed.
  void repeat();
  void start_version(const std::string& id);
  // One frame's update of the position and the pose.
  void update(double delta);
  void start_frame_capture();

 protected:
  void on_enter_tree() override;
  void process(double delta) override;
  void late_input(DeviceEvent& event) override;

 private:
  struct Loaded {
    Node3D* model = nullptr;
    ClipPlayer* player = nullptr;
    std::shared_ptr<PoseSampler> sampler;
    const Version* version = nullptr;
    double total = 0.0;
  };
  enum class Capture { None, WaitOneFrame, WaitDrawn, Done };

  void _build_panel();
  void _show_controls(bool shown);
  bool _load(const Version& version);
  void _hide_models();
  void _set_training_shown(bool shown);
  void _on_frame_drawn();
  bool _save_capture();
  Node* _sibling(std::string_view name) const;

  Options _options;
  std::vector<const Version*> _available;
  std::map<std::string, Loaded, std::less<>> _loaded;
  std::string _current;
  bool _active = false;
  double _t = 0.0;
  int _speed_index = 0;
  std::string _status_text;

  UiLayer* _layer = nullptr;
  Widget* _controls = nullptr;
  PushButton* _toggle = nullptr;
  ChoiceList* _list = nullptr;
  PushButton* _repeat = nullptr;
  PushButton* _speed = nullptr;
  TextLabel* _status = nullptr;

  FrameDrawnHook _drawn;
  Capture _capture = Capture::None;
  int _drawn_since_capture = 0;
};

// Adds the overlay to the training scene's root, beside "Dancer", "Hud" and "BeatConductor",
// with the renderer its frame capture reads. It makes itself inert without capture files.
WindmillPreview* place_windmill_preview(Node& scene_root, RenderBackend* renderer = nullptr);

}  // namespace zel
