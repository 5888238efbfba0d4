/*
 * Gives the scene typed access to the page's object. find() has to come first, because the
 * constructor is private. No answer is cached here: each reader asks the page object again, mostly
 * through the _flag, _truthy_call and _text_call helpers, and writers set a property or make a
 * call. In the other direction, bind() wraps the handler so that the page's loose argument list
 * passes through HostAction::from_args before the scene sees it. arena_query() goes to the bridge
 * instead of the object.
 */
#include "session/host_page.hpp"

#include <functional>

namespace zel {

std::optional<HostAction> HostAction::from_args(const std::vector<PageValue>& args) {
  if (args.empty() || !args[0].is_text()) return std::nullopt;
  HostAction out{args[0].text(), std::nullopt};
  if (args.size() > 1 && !args[1].is_nothing()) {
    // A boolean true arrives as the text "true", so the handler sees one payload type whatever the
    // page sent.
    out.payload = args[1].is_text() ? args[1].text() : json::dump(args[1].json());
  }
  return out;
}

std::vector<PageValue> HostAction::to_args() const {
  std::vector<PageValue> args{PageValue(action)};
  // Tests the optional, not the text, so an empty payload is still sent and stays distinct from no
  // payload.
  if (payload) args.emplace_back(*payload);
  return args;
}

std::optional<HostPage> HostPage::find(PageBridge& bridge) {
  auto object = bridge.object(OBJECT);
  if (!object) return std::nullopt;
  // The page object is shared, but the bridge is kept as a plain pointer and must outlive the
  // HostPage and its copies.
  return HostPage(std::move(object), bridge);
}

PageCallback HostPage::bind(ActionHandler handler) {
  // The callback owns the handler, so whatever the handler captures by pointer must live as long
  // as the page can still call it.
  PageCallback callback([handler = std::move(handler)](const std::vector<PageValue>& args) {
    if (auto action = HostAction::from_args(args)) handler(*action);
  });
  _object->call("bind", {callback});
  return callback;
}

void HostPage::unbind(const PageCallback& callback) { _object->call("unbind", {callback}); }

bool HostPage::_flag(std::string_view property) { return _object->get(property).truthy(); }
bool HostPage::_truthy_call(std::string_view method) { return _object->call(method).truthy(); }
std::string HostPage::_text_call(std::string_view method) { return _object->call(method).text(); }

void HostPage::set_scene_role(std::string_view role) { _object->set("sceneRole", role); }
bool HostPage::diagnostics() { return _flag("diagnostics"); }
std::string HostPage::settings() { return _text_call("settings"); }
std::string HostPage::safe_area() { return _text_call("safeArea"); }

bool HostPage::studio_return() { return _flag("studioReturn"); }
void HostPage::clear_studio_return() { _object->set("studioReturn", false); }
bool HostPage::moves() { return _flag("moves"); }
void HostPage::clear_moves() { _object->set("moves", false); }
bool HostPage::studio() { return _flag("studio"); }
void HostPage::clear_studio() { _object->set("studio", false); }
bool HostPage::story() { return _flag("story"); }
void HostPage::clear_story() { _object->set("story", false); }

bool HostPage::online_active() { return _truthy_call("onlineActive"); }
bool HostPage::online_waiting() { return _truthy_call("onlineWaiting"); }
// With the 0.0 default, a countdown of zero and an answer that is not a number look the same to
// the caller.
double HostPage::online_countdown() { return _object->call("onlineCountdown").number(0.0); }
double HostPage::online_drift_ms() { return _object->call("onlineDriftMs").number(0.0); }
bool HostPage::battle_finished() { return _truthy_call("battleFinished"); }

std::string HostPage::training_dancer() { return _text_call("trainingDancer"); }
std::string HostPage::training_track() { return _text_call("trainingTrack"); }

void HostPage::start_music(std::string_view beat_map_id) { _object->call("startMusic", {beat_map_id}); }
double HostPage::song_time() { return _object->call("songTime").number(0.0); }
bool HostPage::audio_running() { return _truthy_call("audioRunning"); }
void HostPage::rhythm_chime() { _object->call("rhythmChime"); }
double HostPage::latency() { return _object->call("latency").number(0.0); }
void HostPage::request_pause() { _object->call("requestPause"); }
void HostPage::toggle_sound() { _object->call("toggleSound"); }

std::string HostPage::version() {
  PageValue v = _object->get("version");
  if (v.is_text()) return v.text();
  if (v.is_nothing()) return "";
  return v.describe();
}

void HostPage::telemetry(std::string_view report_json) { _object->call("telemetry", {report_json}); }
void HostPage::stop_music() { _object->call("stopMusic"); }
void HostPage::show_menu() { _object->call("showMenu"); }

std::string HostPage::arena_query() {
  auto value = _bridge->query_value("arena");
  // The default replaces only a missing value; one that is present but empty is returned as it is.
  return value ? *value : std::string(DEFAULT_ARENA);
}

}  // namespace zel
