#pragma once
// The host web page's `zelvora` object as the training scene uses it: one typed member per
// member of the page's object, over the page bridge (engine/platform/page_bridge.hpp).
//
// HostPage::find(bridge) gives none when the page does not offer `zelvora` (every desktop and
// Android build, and a web page without it); with none the scene behaves as on the desktop.
// Readers follow the page's own rules: flags are the page's truthiness (PageValue::truthy),
// numbers are lenient (anything that is not a number reads as the default given), texts read
// "" when the page answers anything but a text. Texts reach the page only as call arguments
// or property values, never inside evaluated code; the one snippet (the address's "arena"
// query) goes through the bridge's query helper.
//
// The page calls the scene back with a HostAction: bind() makes the page callback that turns
// the page's argument list into one and hands it to the scene's handler (an empty list, or one
// whose first element is not a text, is dropped). The scene keeps the returned callback for as
// long as it is bound and passes it to unbind() when it leaves.
//
//   auto page = HostPage::find(tree()->page());
//   if (page) {
//     _web_action = page->bind([this](const HostAction& a) { _on_web_action(a); });
//     page->set_scene_role("training");
//     clock->set_web_audio(page);
//   }
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/page_bridge.hpp"

namespace zel {

// What the page sends the scene's callback: the action name and its optional payload.
//   "navigate" (a mode name), "start", "restart", "settings" (JSON text), "layout" (JSON text),
//   "pause", "resume".
struct HostAction {
  std::string action;
  std::optional<std::string> payload;

  // The page's argument list: element 0 the action (a text), element 1 the payload when
  // present and not null or undefined (a text as it is; a JSON value, number or boolean as its
  // JSON text). None for an empty list or a first element that is not a text.
  static std::optional<HostAction> from_args(const std::vector<PageValue>& args);
  // The argument list the page would send for this action.
  std::vector<PageValue> to_args() const;
  bool operator==(const HostAction&) const = default;
};

class HostPage {
 public:
  static constexpr std::string_view OBJECT = "zelvora";
  // The "arena" query value of the page's address when it has none.
  static constexpr std::string_view DEFAULT_ARENA = "hybrid_b";

  using ActionHandler = std::function<void(const HostAction&)>;

  // The page's `zelvora` object, none when the page does not offer it.
  static std::optional<HostPage> find(PageBridge& bridge);

  // `bind` (callback), `unbind` (callback).
  PageCallback bind(ActionHandler handler);
  void unbind(const PageCallback& callback);

  // `sceneRole` (written): "mission" or "training".
  void set_scene_role(std::string_view role);
  // `diagnostics` (read): truthy turns on the telemetry's diagnostics mode.
  bool diagnostics();
  // `settings()` and `safeArea()`: JSON texts of the session's settings and the layout.
  std::string settings();
  std::string safe_area();
  // `studioReturn`, `moves`, `studio`, `story` (read, then written false by the scene).
  bool studio_return();
  void clear_studio_return();
  bool moves();
  void clear_moves();
  bool studio();
  void clear_studio();
  bool story();
  void clear_story();
  // The online match.
  bool online_active();
  bool online_waiting();
  double online_countdown();
  double online_drift_ms();
  bool battle_finished();
  // `trainingDancer()` ("tavico": the player dances as the mentor), `trainingTrack()`.
  std::string training_dancer();
  std::string training_track();
  // The music and the song clock.
  void start_music(std::string_view beat_map_id);
  double song_time();
  bool audio_running();
  void rhythm_chime();
  // `latency()`: the page's audio output latency in seconds.
  double latency();
  void request_pause();
  void toggle_sound();
  // `version` (read): a text as it is, a number as its JSON text, "" when absent.
  std::string version();
  // `telemetry` (JSON text of a report).
  void telemetry(std::string_view report_json);
  void stop_music();
  void show_menu();
  // The page address's "arena" query value, DEFAULT_ARENA when absent.
  std::string arena_query();

  PageObject& object() { return *_object; }

 private:
  HostPage(std::shared_ptr<PageObject> object, PageBridge& bridge) : _object(std::move(object)), _bridge(&bridge) {}
  bool _flag(std::string_view property);
  bool _truthy_call(std::string_view method);
  std::string _text_call(std::string_view method);

  std::shared_ptr<PageObject> _object;
  PageBridge* _bridge;
};

}  // namespace zel
