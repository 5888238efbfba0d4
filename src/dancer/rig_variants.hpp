#pragma once
// The mentor's rig variants: which model file each names, which one a run wants (the "--rig="
// option, else [avatar] rig of the per-user settings.cfg, else PREFERRED) and the fallback to
// the default variant when the wanted file is absent. Static operations.
//
// Files. A variant's file is the developer's own (meshy_privado/output in the folder beside the
// project, paths::developer_dir()) when it exists, else the generated copy the game carries
// under GENERATED_DIR (tools/make_mentor_rigs writes them), so the game's own road never runs on
// a fallback. A build without either falls back to DEFAULT, whose load then fails, and the
// dancer keeps its technical body.
//
// The dancer set-up chooses a body with resolve(requested(options)) and loads its "path" with
// Meshy::load_model (meshy.hpp).
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"

namespace zel {

struct RigVariant {
  std::string_view id;
  std::string_view file;
  std::string_view label;
  bool experimental = false;
  bool correctives = false;
  bool hands = false;
};

// resolve's answer.
struct RigChoice {
  std::string id;         // the variant to load
  std::string requested;  // what was asked for
  std::filesystem::path path;
  bool fallback = false;  // the wanted variant's file is absent: DEFAULT instead
};

class RigVariants {
 public:
  static constexpr std::string_view DEFAULT = "atual";
  static constexpr std::string_view PREFERRED = "anatomico_v2";
  static constexpr std::string_view SETTINGS_FILE = "settings.cfg";  // in the per-user folder
  static constexpr std::string_view SECTION = "avatar";
  static constexpr std::string_view KEY = "rig";
  static constexpr std::string_view OPTION = "--rig=";
  // Where the developer's files live, beside the project.
  static constexpr std::string_view DEVELOPER_DIR = "meshy_privado/output";
  // Where the game carries the generated copies.
  static constexpr std::string_view GENERATED_DIR = "game/assets/characters/tavico/meshy";

  static constexpr std::array<RigVariant, 6> VARIANTS = {{
      {"atual", "tavico_meshy.glb", "Rig atual (Tavico Meshy V2)", false, false, false},
      {"anatomico_v1", "tavico_meshy_anatomical_v1.glb", "tavico_meshy_anatomical_v1", true, false, false},
      {"anatomico_v2", "tavico_meshy_anatomical_v2.glb", "tavico_meshy_anatomical_v2", true, false, false},
      {"anatomico_v3", "tavico_meshy_anatomical_v3.glb", "tavico_meshy_anatomical_v3 (formas corretivas)", true, true, false},
      {"anatomico_v3_maos", "tavico_meshy_anatomical_v3_maos.glb",
       "tavico_meshy_anatomical_v3_maos (formas corretivas + dedos)", true, true, true},
      {"anatomico_v2_maos", "tavico_meshy_anatomical_v2_maos.glb", "tavico_meshy_anatomical_v2_maos (dedos)", true, false, true},
  }};

  // settings.cfg in the per-user folder.
  static std::filesystem::path settings_path();

  // The variant ids in table order.
  static std::vector<std::string> ids();
  // {"path", "label", "experimental", and "correctives" / "hands" where true}; empty for an id
  // not in the table.
  static Json info(std::string_view id);
  // The variant's file as an absolute path (see Files above); "" for an id not in the table.
  static std::filesystem::path path_of(std::string_view id);
  // The id is known and its file exists.
  static bool available(std::string_view id);
  // The variant a run wants: the first option beginning "--rig=", else [avatar] rig of the
  // settings file when it loads and has one, else PREFERRED; an unknown id gives DEFAULT.
  // `options` are the program's command-line user options.
  static std::string requested(const std::vector<std::string>& options = {},
                               const std::filesystem::path& settings = settings_path());
  // The variant to load for an id: the wanted one when its file exists (or when it is DEFAULT),
  // else DEFAULT with `fallback` set and the warning "RigVariants: GLB ausente para ...".
  static RigChoice resolve(std::string_view id);
  // Writes [avatar] rig = id into the settings file, keeping its other sections, atomically.
  // An id not in the table is refused and nothing is written.
  static Status save(std::string_view id, const std::filesystem::path& settings = settings_path());

  // Where a mentor model file is read from: the developer's file when it exists, else the
  // generated copy when that exists, else the developer's path.
  static std::filesystem::path locate(std::string_view file);

  // An id of the table, or DEFAULT (with the warning "RigVariants: rig desconhecido ..." when the
  // id is not "").
  static std::string _known(std::string_view id);

 private:
  static const RigVariant* _find(std::string_view id);
};

}  // namespace zel
