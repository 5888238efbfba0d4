/*
 * Turns the command-line arguments into one SessionOptions value and holds the tables that value
 * draws on: the autoplay scripts and the capture beat lists. parse walks the arguments once in
 * order, each match overwriting its fields, and picks the capture list after the loop, when both
 * the final script and the presence of a user list are known. active_script and demo_end_beat then
 * read the parsed fields back through the script table. The tables are function-local statics,
 * built on first use and handed out by reference, so callers share one copy that lasts for the
 * rest of the program.
 */
#include "session/session_options.hpp"

#include <cmath>
#include <cstdlib>
#include <map>

namespace zel {

namespace {

// Turns a chord such as "E+K" into its key codes in written order, here 69 and 75, dropping the
// plus signs. The cast through unsigned char keeps a code from going negative where char is
// signed.
AutoplayEntry entry(double beat, std::string_view keys) {
  AutoplayEntry e;
  e.beat = beat;
  for (char c : keys) {
    if (c != '+') e.keys.push_back(static_cast<unsigned char>(c));
  }
  return e;
}

// The transparent comparator std::less<> lets find and count take a string_view without building a
// std::string first. Entries within each script stand in rising beat order, which demo_end_beat
// relies on when it takes the last one as the latest.
const std::map<std::string, AutoplayScript, std::less<>>& scripts() {
  static const std::map<std::string, AutoplayScript, std::less<>> table{
      {std::string(SessionOptions::SCRIPT_DEFAULT),
       {entry(2.0, "J"), entry(4.0, "L"), entry(6.0, "K"), entry(9.0, "E+K"), entry(11.0, "L"), entry(16.0, "I"),
        entry(21.0, "J")}},
      {std::string(SessionOptions::SCRIPT_ANTICIPATED),
       {entry(1.4, "J"), entry(4.0, "L"), entry(5.3, "K"), entry(8.4, "E+K"), entry(10.5, "L"), entry(15.4, "I"),
        entry(21.3, "J")}},
      {std::string(SessionOptions::SCRIPT_LIBRARY),
       {entry(1.9, "D+J"), entry(9.9, "K"), entry(12.9, "D+I"), entry(15.9, "L"), entry(22.0, "S+L"),
        entry(25.0, "D+K"), entry(33.0, "S+J")}},
      {std::string(SessionOptions::SCRIPT_CAPTURED),
       {entry(1.9, "J"), entry(5.9, "K"), entry(11.0, "I"), entry(15.9, "L"), entry(19.0, "L"), entry(20.0, "S+L"),
        entry(23.0, "K"), entry(25.0, "J")}},
      {std::string(SessionOptions::SCRIPT_RESPONSIVE),
       {entry(1.9, "K"), entry(5.3, "J"), entry(9.9, "K"), entry(13.6, "L"), entry(14.4, "U"), entry(15.2, "I"),
        entry(21.0, "L"), entry(24.0, "L"), entry(26.0, "S+L"), entry(28.5, "K"), entry(34.7, "S+J")}},
      {std::string(SessionOptions::SCRIPT_CHAPTER),
       {entry(1.9, "J"), entry(6.0, "K"), entry(10.0, "E+K"), entry(12.5, "I"), entry(19.0, "L"), entry(25.0, "S+L"),
        entry(28.0, "S+J")}},
      {std::string(SessionOptions::SCRIPT_CRASH), {entry(1.9, "J"), entry(6.0, "K"), entry(9.0, "L"), entry(23.0, "I")}},
      {std::string(SessionOptions::SCRIPT_COMPLETE),
       {entry(1.9, "D+J"), entry(9.9, "K"), entry(14.0, "D+K"), entry(20.0, "Q+L"), entry(23.0, "D+K"), entry(28.0, "I"),
        entry(31.5, "K"), entry(35.0, "L"), entry(41.0, "L"), entry(44.0, "S+L"), entry(48.0, "D+K"),
        entry(56.0, "S+J")}},
  };
  return table;
}

double number(std::string_view text) { return SessionOptions::lenient_number(text); }

}  // namespace

double SessionOptions::lenient_number(std::string_view text) {
  // strtod needs a terminating null, which a string_view does not promise, so the text is copied
  // first.
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // An end pointer that has not moved means nothing was read. "12abc" gives 12, while "abc", "inf"
  // and "1e999", which overflows to infinity, all give 0.
  return end == s.c_str() || !std::isfinite(v) ? 0.0 : v;
}

namespace {

// Blank items are skipped but unreadable ones count as 0, so "1, ,x,2.5" becomes 1, 0, 2.5. Order
// and duplicates are kept as typed.
std::vector<double> beat_list(std::string_view text) {
  std::vector<double> beats;
  std::size_t start = 0;
  // The test is <= so that text after the last comma, even an empty piece, still gets its pass.
  // The last item sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    if (item.find_first_not_of(" \t") != std::string_view::npos) beats.push_back(number(item));
    start = comma + 1;
  }
  return beats;
}

// Matches by prefix and leaves `value` untouched on a mismatch, so parse can try one option after
// another with the same variable. The result is a view into `arg` and is valid only as long as the
// argument string.
bool value_of(std::string_view arg, std::string_view option, std::string_view& value) {
  if (arg.substr(0, option.size()) != option) return false;
  value = arg.substr(option.size());
  return true;
}

}  // namespace

// An unknown name gets a shared empty script rather than a failure, so the returned reference is
// valid for every name.
const AutoplayScript& SessionOptions::script(std::string_view name) {
  static const AutoplayScript none;
  const auto& table = scripts();
  const auto it = table.find(name);
  return it == table.end() ? none : it->second;
}

bool SessionOptions::known_script(std::string_view name) { return scripts().count(name) > 0; }

const std::vector<double>& SessionOptions::default_capture_beats() {
  static const std::vector<double> list{1.0, 3.0, 4.3, 6.5, 8.0, 9.6, 10.4, 11.6, 12.3, 13.1, 15.6, 17.5, 18.5, 22.0};
  return list;
}

const std::vector<double>& SessionOptions::captured_capture_beats() {
  static const std::vector<double> list{1.0,  3.0,  6.5,  7.5,  9.0,  12.0, 14.0, 16.5, 18.0,
                                        20.0, 21.5, 23.0, 25.0, 28.0, 30.0, 32.0, 34.0, 36.0};
  return list;
}

const std::vector<double>& SessionOptions::library_capture_beats() {
  static const std::vector<double> list{1.0,  4.0,  10.5, 12.0, 13.5, 15.0, 16.5, 17.5, 18.5, 20.0,
                                        21.5, 23.0, 24.5, 27.0, 30.0, 34.5, 36.5, 38.5, 41.0};
  return list;
}

const std::vector<double>& SessionOptions::chapter_capture_beats() {
  static const std::vector<double> list{1.0,  4.0,  6.0,  8.0,  10.0, 12.0, 14.0, 16.0, 18.5,
                                        20.5, 22.8, 23.6, 24.4, 26.5, 27.8, 29.0, 30.5, 33.0};
  return list;
}

// Closely spaced beats from 20.6 to 27.5, around the crash script's last press at beat 23.0.
const std::vector<double>& SessionOptions::crash_capture_beats() {
  static const std::vector<double> list{20.6, 21.2, 21.6, 22.0, 22.4, 22.8, 23.2,
                                        23.6, 24.0, 24.5, 25.0, 25.6, 26.4, 27.5};
  return list;
}

// Accepts any name: one that matches no case here, known or not, falls through to the default
// list.
const std::vector<double>& SessionOptions::capture_beats_of(std::string_view name) {
  if (name == SCRIPT_CAPTURED || name == SCRIPT_RESPONSIVE) return captured_capture_beats();
  if (name == SCRIPT_COMPLETE) return library_capture_beats();
  if (name == SCRIPT_CHAPTER) return chapter_capture_beats();
  if (name == SCRIPT_CRASH) return crash_capture_beats();
  return default_capture_beats();
}

SessionOptions SessionOptions::parse(const std::vector<std::string>& args) {
  SessionOptions o;
  bool beats_given = false;
  for (const std::string& a : args) {
    const std::string_view arg(a);
    std::string_view v;
    // rfind with position 0 can match only at the start, which makes it a prefix test. It runs
    // before the name is checked, so an argument with an unknown script name still sets
    // keeps_scene_body.
    if (arg.rfind("--autoplay", 0) == 0) o.keeps_scene_body = true;
    if (arg == "--autoplay" || value_of(arg, "--autoplay=", v)) {
      const std::string_view name = arg == "--autoplay" ? SCRIPT_DEFAULT : v;
      // An empty or unknown name after the equals sign is dropped here, leaving a script accepted
      // earlier in force.
      if (arg != "--autoplay" && (name.empty() || !known_script(name))) continue;
      o.autoplay = true;
      o.autoplay_script = std::string(name);
    } else if (value_of(arg, "--avatar=", v)) {
      o.keeps_scene_body = true;
    } else if (value_of(arg, "--catalog=", v)) {
      o.catalog_key = std::string(v);
    } else if (value_of(arg, "--chapter=", v)) {
      o.chapter_path = std::string(v);
    } else if (value_of(arg, "--camera=", v)) {
      // Any value but "fixa" selects "segue", so a later unrecognised value also undoes an earlier
      // "fixa".
      o.camera_mode = v == "fixa" ? "fixa" : "segue";
    } else if (value_of(arg, "--arena=", v)) {
      o.arena_variant = std::string(v);
    } else if (value_of(arg, "--capture-dir=", v)) {
      o.capture_dir = std::string(v);
    } else if (value_of(arg, "--capture-step=", v)) {
      o.capture_step = number(v);
    } else if (value_of(arg, "--capture-beats=", v)) {
      o.capture_beats = beat_list(v);
      // Set even when the list comes out empty, so an empty user list is kept and not replaced by
      // the script's own.
      beats_given = true;
    } else if (value_of(arg, "--quit-at-beat=", v)) {
      // An unreadable value becomes 0, not the infinite default, so has_quit_beat is then true.
      o.quit_at_beat = number(v);
    } else if (value_of(arg, "--perf-report=", v)) {
      o.perf_report = std::string(v);
    } else if (value_of(arg, "--latency-report=", v)) {
      o.latency_report = std::string(v);
    } else if (arg == "--no-anticipation") {
      o.anticipation = false;
    } else if (arg == "--touch=on") {
      o.touch_on = true;
      o.touch_mode = "completo";
    } else if (arg == "--touch=simplificado") {
      o.touch_on = true;
      o.touch_mode = "simplificado";
    } else if (arg == "--diagnostics") {
      o.diagnostics = true;
    } else if (value_of(arg, "--calibration-ms=", v)) {
      // As 0 is not NaN, an unreadable value counts as a calibration of 0 ms and has_calibration
      // is true.
      o.calibration_ms = number(v);
    } else if (arg == "--train-tavico") {
      o.train_tavico = true;
    } else if (arg == "--rhythm-track=final_freeze_frame") {
      o.final_track = true;
    }
  }
  // The last script's own capture list, unless a list was given, before or after it.
  if (o.autoplay && !beats_given) o.capture_beats = capture_beats_of(o.autoplay_script);
  return o;
}

// The flag is tested first because autoplay_script holds the default script's name even when no
// autoplay was asked for.
const AutoplayScript& SessionOptions::active_script() const {
  static const AutoplayScript none;
  return autoplay ? script(autoplay_script) : none;
}

double SessionOptions::demo_end_beat() const {
  const AutoplayScript& s = active_script();
  // The empty check also guards back(), which is undefined on an empty vector. The default
  // script's last press is at beat 21.0, so its demo ends at 22.0.
  return s.empty() ? -std::numeric_limits<double>::infinity() : s.back().beat + 1.0;
}

}  // namespace zel
