#include "dancer/neighbour_services.hpp"

#include "core/paths.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/model_cache.hpp"
#include "engine/render/nodes.hpp"
#include "rules/move_definition.hpp"

namespace zel {

namespace {
NeighbourServices* g_installed = nullptr;

// Created on first use and then kept, so fields and log entries set through it persist from one
// caller to the next.
StandInNeighbours& stand_ins() {
  static StandInNeighbours services;
  return services;
}
}  // namespace

NeighbourServices& NeighbourServices::current() { return g_installed ? *g_installed : stand_ins(); }

void NeighbourServices::install(NeighbourServices* services) { g_installed = services; }

ScopedNeighbours::ScopedNeighbours(NeighbourServices& services) : _previous(g_installed) { g_installed = &services; }

// Restores what was in force before this scope, null included, so nested scopes must end in
// reverse order of their creation.
ScopedNeighbours::~ScopedNeighbours() { g_installed = _previous; }

// --- stand-ins -------------------------------------------------------------------------------

bool StandInNeighbours::story_active() {
  calls.emplace_back("StoryRuntime.active");
  return active;
}

std::string StandInNeighbours::story_practice_catalog() {
  calls.emplace_back("StoryRuntime.practice_catalog");
  return practice_catalog;
}

std::vector<std::string> StandInNeighbours::story_practice_moves() {
  calls.emplace_back("StoryRuntime.practice_moves");
  return practice_moves;
}

std::string StandInNeighbours::story_mission_id() {
  calls.emplace_back("StoryRuntime.mission_id");
  return mission_id;
}

bool StandInNeighbours::story_autostart() {
  calls.emplace_back("StoryRuntime.autostart");
  return autostart;
}

void StandInNeighbours::story_set_autostart(bool value) {
  calls.push_back(std::string("StoryRuntime.set_autostart ") + (value ? "true" : "false"));
  autostart = value;
}

std::vector<std::string> StandInNeighbours::story_allowed_moves() {
  calls.emplace_back("StoryRuntime.allowed_moves");
  return allowed_moves;
}

std::string StandInNeighbours::story_mission_arena() {
  calls.emplace_back("StoryRuntime.catalog.mission.arena");
  return mission_arena;
}

std::string StandInNeighbours::studio_command_text(const MoveDefinition& move) {
  calls.push_back("StudioCatalog.command_text " + move.id);
  std::string text;
  for (const MoveInput& input : move.inputs) {
    // An input with action "a" and modifier "b" followed by one with action "c" and direction "up"
    // gives "a+b ou c up"; a "neutral" direction adds nothing.
    std::string label = input.action;
    if (!input.modifier.empty()) label += "+" + input.modifier;
    if (!input.direction.empty() && input.direction != "neutral") label += " " + input.direction;
    text += (text.empty() ? "" : " ou ") + label;
  }
  return text.empty() ? "Automático durante a transição" : text;
}

std::unique_ptr<Node3D> StandInNeighbours::avatar_build(const AvatarLook& look) {
  const SanitizedLook clean = AvatarConfig::sanitize(look.to_dict());
  // The log carries the base after sanitising, which can differ from the one requested.
  calls.push_back("AvatarAssembler.build " + clean.config.base);
  return technical_avatar(clean.config);
}

std::unique_ptr<Node3D> StandInNeighbours::avatar_build_premade(const std::string& scene) {
  calls.push_back("AvatarAssembler.build_premade " + scene);
  // A hook replaces the file check too, so it also receives scenes that do not exist.
  if (premade) return premade(scene);
  if (!premade_usable(scene)) return nullptr;
  return technical_avatar(AvatarConfig::defaults());
}

bool StandInNeighbours::avatar_base_available(const std::string& base) {
  calls.push_back("AvatarAssembler.base_available " + base);
  return !unavailable_bases.count(base);
}

bool StandInNeighbours::avatar_use_in_game() {
  calls.emplace_back("AvatarStore.use_in_game");
  return use_in_game;
}

AvatarLook StandInNeighbours::avatar_load_config() {
  calls.emplace_back("AvatarStore.load_config");
  return saved_look ? *saved_look : AvatarConfig::defaults("bboy");
}

// Stores the look as given: callers sanitise it first.
std::unique_ptr<Node3D> StandInNeighbours::technical_avatar(const AvatarLook& look) {
  // The technical body as its standard model file holds it (read once per process), else built.
  std::unique_ptr<Node3D> body = ModelCache::shared().instantiate_packaged(TechnicalBody::STANDARD_MODEL_PATH);
  if (!body) body = TechnicalBody::create_model();
  Skeleton* skeleton = body ? body->find_first<Skeleton>() : nullptr;
  if (!skeleton) return nullptr;
  auto model = std::make_unique<Node3D>(std::string(TechnicalBody::MODEL_NAME));
  auto* armature = model->make_child<Node3D>("Armature");
  // Ownership of the skeleton passes from the loaded body to the new armature; what remains of the
  // body is freed on return.
  armature->add_child(body->remove_child(skeleton));
  auto* player = armature->make_child<ClipPlayer>();
  player->set_default_library(std::make_shared<ClipLibrary>());
  model->set_meta("avatar_config", look.to_dict());
  return model;
}

// Loads an instance just to inspect it. A scene that is not a packaged name is tried as a plain
// path.
bool StandInNeighbours::premade_usable(const std::string& scene) {
  if (scene.empty()) return false;
  auto packaged = paths::packaged(scene);
  std::filesystem::path path = packaged ? *packaged : std::filesystem::path(scene);
  // With the error code, a file system error counts as "not a file" instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::unique_ptr<Node3D> instance = ModelCache::shared().instantiate(path);
  if (!instance || !instance->find_first<Skeleton>()) return false;
  for (const MeshInstance3D* mesh : instance->find_all<MeshInstance3D>()) {
    if (mesh->name() == "character_body" && mesh->skin) return true;
  }
  return false;
}

}  // namespace zel
