// The offline gameplay harness and the contact variant comparison from the command line, a
// developer tool: plays a command script through the combo engine, the presenter and the dancer
// at a fixed step, or runs the three-variant floor-contact comparison over the chapter, and
// prints the reports as JSON on standard output (console lines go to standard error).
//
//   run_harness script <DEMO | FULL | CHAIN_V5 | script.json> [--catalog=<v4 | v5 | path>]
//               [--end=<beat>] [--bpm=<bpm>] [--avatar=<mode>] [--manifest=<path | none>]
//               [--window=<frames>]
//   run_harness compare [--binding=<path>] [--avatar=<mode>] [--profile=<id>]
//               [--private-plan=<path>] [--no-plan] [--bpm=<bpm>] [--tempo=<mode>]
//               [--hand-align=<mode>] [--end=<beat>]
//
// A script file is a JSON array of [beat, action, modifier, direction]. The built-in scripts run
// on their own catalog by default (FULL and DEMO on moves_v4, CHAIN_V5 on moves_v5) and report
// whether the moves played are the expected ones. The comparison's variant C uses the chapter's
// contact plan (merged with the private plan file when given) unless --no-plan is given.
//
// In "switch_report" the door fields are those of the dancer's last entry door at the switch: a
// switch that found no door repeats an earlier switch's door.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "dancer/dancer_animator.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "session/contact_variants.hpp"
#include "session/gameplay_harness.hpp"

namespace {

using namespace zel;

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> named;  // "--key=value" (value "" for flags)
  std::string get(std::string_view key, std::string def = "") const {
    for (const auto& [k, v] : named)
      if (k == key) return v;
    return def;
  }
  bool has(std::string_view key) const {
    for (const auto& [k, v] : named)
      if (k == key) return true;
    return false;
  }
};

Args parse_args(int argc, char** argv) {
  Args out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      const std::size_t eq = a.find('=');
      out.named.emplace_back(a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2),
                             eq == std::string::npos ? "" : a.substr(eq + 1));
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

std::optional<double> number(const Args& args, std::string_view key, double def) {
  const std::string text = args.get(key);
  if (text.empty()) return def;
  double v = 0.0;
  if (!parse_double(text, v) || !std::isfinite(v)) return std::nullopt;
  return v;
}

int usage() {
  std::fprintf(stderr,
               "uso: run_harness script <DEMO|FULL|CHAIN_V5|roteiro.json> [--catalog=v4|v5|caminho] [--end=batida]\n"
               "                 [--bpm=bpm] [--avatar=modo] [--manifest=caminho|none] [--window=quadros]\n"
               "     run_harness compare [--binding=caminho] [--avatar=modo] [--profile=id] [--private-plan=caminho]\n"
               "                 [--no-plan] [--bpm=bpm] [--tempo=modo] [--hand-align=modo] [--end=batida]\n");
  return 2;
}

// A script from a JSON array of [beat, action, modifier, direction]; empty with an error text.
std::optional<HarnessScript> read_script(const std::string& path, std::string& error) {
  const auto data = json::load_file(path);
  if (!data || !data->is_array()) {
    error = "roteiro ilegível: " + path;
    return std::nullopt;
  }
  HarnessScript script;
  for (const Json& e : *data) {
    if (!e.is_array() || e.size() != 4 || !e[0].is_number() || !e[1].is_string() || !e[2].is_string() ||
        !e[3].is_string() || !std::isfinite(e[0].get<double>())) {
      error = "entrada de roteiro inválida: " + json::dump(e);
      return std::nullopt;
    }
    script.push_back({e[0].get<double>(), e[1].get<std::string>(), e[2].get<std::string>(), e[3].get<std::string>()});
  }
  return script;
}

int run_script(const Args& args) {
  if (args.positional.size() < 2) return usage();
  const std::string name = args.positional[1];
  HarnessScript script;
  const std::vector<std::string>* expected = nullptr;
  std::string catalog(GameplayHarness::CATALOG);
  double default_end = 64.0;
  if (name == "FULL") {
    script = GameplayHarness::FULL;
    expected = &GameplayHarness::FULL_EXPECTED;
  } else if (name == "DEMO") {
    script = GameplayHarness::DEMO;
    default_end = 40.0;
  } else if (name == "CHAIN_V5") {
    script = GameplayHarness::CHAIN_V5;
    expected = &GameplayHarness::CHAIN_V5_EXPECTED;
    catalog = std::string(GameplayHarness::CATALOG_V5);
    default_end = 32.0;
  } else {
    std::string error;
    auto read = read_script(name, error);
    if (!read) {
      std::fprintf(stderr, "run_harness: %s\n", error.c_str());
      return 1;
    }
    script = std::move(*read);
    default_end = script.empty() ? 8.0 : script.back().beat + 8.0;
  }
  const std::string catalog_arg = args.get("catalog");
  if (catalog_arg == "v4")
    catalog = std::string(GameplayHarness::CATALOG);
  else if (catalog_arg == "v5")
    catalog = std::string(GameplayHarness::CATALOG_V5);
  else if (!catalog_arg.empty())
    catalog = catalog_arg;
  if (catalog != (name == "CHAIN_V5" ? GameplayHarness::CATALOG_V5 : GameplayHarness::CATALOG)) expected = nullptr;

  const auto end = number(args, "end", default_end);
  const auto bpm = number(args, "bpm", 95.0);
  const auto window = number(args, "window", 6.0);
  if (!end || !bpm || !(*bpm > 0.0) || !window || *window < 0.0) return usage();

  GameplayHarness::Options options;
  options.catalog_path = catalog;
  options.bpm = *bpm;
  options.avatar_mode = args.get("avatar", "technical");
  const std::string manifest = args.get("manifest");
  if (manifest == "none")
    options.manifest_path.clear();
  else if (!manifest.empty())
    options.manifest_path = manifest;

  GameplayHarness harness(options);
  if (!harness.status.ok) {
    std::fprintf(stderr, "run_harness: %s\n", harness.status.error.c_str());
    return 1;
  }
  harness.run(script, *end);

  Json rows = Json::array();
  for (const SwitchRow& r : harness.switch_report(int(*window))) rows.push_back(r.to_json());
  Json commands = Json::array();
  for (const Ref<CommandEvent>& c : harness.commands)
    if (c) commands.push_back(c->to_json());
  const std::vector<std::string> moves = harness.moves_played();
  Json report{{"ok", true},
              {"script", name},
              {"catalog", catalog},
              {"bpm", *bpm},
              {"end_beat", *end},
              {"avatar", harness.dancer ? harness.dancer->avatar : std::string()},
              {"frames", harness.frames.size()},
              {"moves", moves}};
  if (expected) {
    report["expected"] = *expected;
    report["matches_expected"] = moves == *expected;
  }
  report["max_steps"] = harness.max_steps_json();
  report["switch_report"] = rows;
  report["commands"] = commands;
  harness.free_dancer();
  std::printf("%s\n", json::dump(report, 2).c_str());
  return 0;
}

int run_compare(const Args& args) {
  const auto end = number(args, "end", ContactVariants::END_BEAT);
  const auto bpm = number(args, "bpm", 95.0);
  if (!end || !bpm || !(*bpm > 0.0)) return usage();
  Json options{{"bpm", *bpm},
               {"tempo", args.get("tempo", "natural")},
               {"hand_alignment", args.get("hand-align", "off")}};
  Json plan = Json::object();
  if (!args.has("no-plan")) {
    ChapterAnimationCatalog catalog;
    const auto path = paths::packaged(ContactVariants::CHAPTER);
    if (path && catalog.open(path->string()) && catalog.load_all())
      plan = ContactVariants::contact_plan(catalog, args.get("private-plan"));
  }
  const Json report = ContactVariants::compare(args.get("binding", std::string(ChapterEngineAdapter::DEFAULT_BINDING)), args.get("avatar", "meshy"), plan,
                                               args.get("profile"), Json::object(), ContactVariants::SEQUENCE,
                                               *end, options);
  std::printf("%s\n", json::dump(report, 2).c_str());
  return json::get_bool(report, "ok") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Console lines would mix with the report on standard output.
  zel::console::set_sink([](zel::console::Level, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  const Args args = parse_args(argc, argv);
  if (args.positional.empty()) return usage();
  if (args.positional[0] == "script") return run_script(args);
  if (args.positional[0] == "compare") return run_compare(args);
  return usage();
}
