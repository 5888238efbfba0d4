#pragma once
// What the dancer (and, later, the training session) uses of the subsystems above it: the story
// mode's runtime state, the move studio's catalog name, the avatars' assembler and the player's
// saved look. Those subsystems sit above the dancer, so the dancer reaches them through this
// interface, which they fill in once they exist (install()); until then the recording stand-ins
// below answer, and every question asked is kept in their call log.
//
// Everything is grouped by the neighbour class it stands for. Subsystems that need more of their
// neighbours (the mission director, the move mastery, the rest of the story runtime, the
// studio's command texts) add their operations here, to this one interface.
//
// The stand-in assembler builds every look on the technical body (its standard model file), laid
// out as assembled avatars are:
//   Model (Node3D, metadata "avatar_config": the sanitised look)
//     Armature (Node3D)
//       Skeleton          the standard rig, with the technical mesh "Body" under it
//       AnimationPlayer   beside the skeleton (root node ".." = Armature), one empty library ""
// AvatarClips (avatar_clips.hpp) holds the assembler's clip retargeting and hips ratio, which
// are real, not stand-ins.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rules/avatar_config.hpp"

namespace zel {

class MoveDefinition;
class Node3D;

class NeighbourServices {
 public:
  // StoryRuntime.CHAPTER: the chapter animation catalog of the story.
  static constexpr std::string_view STORY_CHAPTER = "game/data/animation/chapter_01.json";
  // StudioCatalog.CHAPTER: the practice hand-off's name for the chapter catalog.
  static constexpr std::string_view STUDIO_CHAPTER = "chapter";

  virtual ~NeighbourServices() = default;

  // --- StoryRuntime (story mode) --------------------------------------------------------------
  // Whether a story mission is running.
  virtual bool story_active() = 0;
  // The catalog key of the move studio's practice hand-off ("" when none; STUDIO_CHAPTER for the
  // chapter catalog).
  virtual std::string story_practice_catalog() = 0;
  // The move ids the move studio handed over for practice, in order (empty when none).
  virtual std::vector<std::string> story_practice_moves() = 0;
  // The running mission's id ("" when none).
  virtual std::string story_mission_id() = 0;
  // A mission started from the story hub starts at once; the training clears the flag.
  virtual bool story_autostart() = 0;
  virtual void story_set_autostart(bool value) = 0;
  // The move ids the current mission lets the player use.
  virtual std::vector<std::string> story_allowed_moves() = 0;
  // The running mission's "arena" in the story catalog ("" when none).
  virtual std::string story_mission_arena() = 0;

  // --- StudioCatalog (move studio) ------------------------------------------------------------
  // A move's inputs as labels joined by " ou ", or "Automático durante a transição" without any.
  virtual std::string studio_command_text(const MoveDefinition& move) = 0;

  // --- AvatarAssembler (avatars) --------------------------------------------------------------
  // A model of the look, laid out as above; always a model.
  virtual std::unique_ptr<Node3D> avatar_build(const AvatarLook& look) = 0;
  // The premade avatar of a model scene, or null when the scene has no skeleton or no skinned
  // mesh "character_body".
  virtual std::unique_ptr<Node3D> avatar_build_premade(const std::string& scene) = 0;
  // Whether the base's model can be loaded.
  virtual bool avatar_base_available(const std::string& base) = 0;

  // --- AvatarStore (avatars) ------------------------------------------------------------------
  // The saved flag that the player's look is used in every mode.
  virtual bool avatar_use_in_game() = 0;
  // The player's saved look, or the default look of "bboy".
  virtual AvatarLook avatar_load_config() = 0;

  // The services in force: the installed ones, else the process's stand-ins.
  static NeighbourServices& current();
  // Installs services (null goes back to the stand-ins); they must outlive their use.
  static void install(NeighbourServices* services);
};

// The stand-ins: answers from their fields, every call logged as "<Class>.<operation>" with its
// argument after a space where it has one ("AvatarAssembler.build bboy").
class StandInNeighbours : public NeighbourServices {
 public:
  bool active = false;
  std::string practice_catalog;
  std::vector<std::string> practice_moves;
  std::string mission_id;
  bool autostart = false;
  std::vector<std::string> allowed_moves;
  std::string mission_arena;
  bool use_in_game = false;
  // The saved look; empty means the default look of "bboy".
  std::optional<AvatarLook> saved_look;
  std::set<std::string> unavailable_bases;
  // Builds a premade avatar; by default the technical body laid out as an avatar when the scene
  // is a model file with a skeleton and a skinned "character_body", else nothing.
  std::function<std::unique_ptr<Node3D>(const std::string& scene)> premade;

  std::vector<std::string> calls;

  bool story_active() override;
  std::string story_practice_catalog() override;
  std::vector<std::string> story_practice_moves() override;
  std::string story_mission_id() override;
  bool story_autostart() override;
  void story_set_autostart(bool value) override;
  std::vector<std::string> story_allowed_moves() override;
  std::string story_mission_arena() override;
  // The labels are the action, "+modifier" and " direction" of each input.
  std::string studio_command_text(const MoveDefinition& move) override;
  std::unique_ptr<Node3D> avatar_build(const AvatarLook& look) override;
  std::unique_ptr<Node3D> avatar_build_premade(const std::string& scene) override;
  bool avatar_base_available(const std::string& base) override;
  bool avatar_use_in_game() override;
  AvatarLook avatar_load_config() override;

  // The technical body laid out as an assembled avatar, with the look as its "avatar_config";
  // null when the technical body cannot be built.
  static std::unique_ptr<Node3D> technical_avatar(const AvatarLook& look);
  // Whether a model scene (a model file, packaged or not) has a skeleton and a skinned mesh
  // "character_body".
  static bool premade_usable(const std::string& scene);
};

// Installs services for as long as it lives (tests); nests.
class ScopedNeighbours {
 public:
  explicit ScopedNeighbours(NeighbourServices& services);
  ~ScopedNeighbours();
  ScopedNeighbours(const ScopedNeighbours&) = delete;
  ScopedNeighbours& operator=(const ScopedNeighbours&) = delete;

 private:
  NeighbourServices* _previous;
};

}  // namespace zel
