#pragma once
// The lit indoor arena: a room built from primitives under stage lighting, with a standing
// crowd of technical bodies on the standard rig.
//   Arena (LitArena)
//     Environment   glow, fog, filmic tone mapping, ambient light
//     Floor, Mat, Ring, BackWall, WallL, WallR, Panel x4, Speaker/Grille x2, Crate x4, Pole, Sign
//     Spectator...  technical bodies (Model trees) facing the mat, each with its own clip player
//     Sun, Key      a directional light and a point light, both shadowed
//     SpotL, SpotR  two spot lights that pulse on every beat
// The spots (energy 3 + 9 x pulse) and the ring (emission 0.6 + 3 x pulse) follow the pulse,
// which a beat sets (1 on an accent, 0.6 otherwise) and which decays by 3 a second. With
// `own_beat` on, the arena beats on its own clock at `BPM`; whoever owns the music turns it off
// and calls on_beat.
//
// ArenaPreview is the arena as a scene: the arena, the technical dancer on the mat and the
// audience camera. ArenaShow holds one in its own scene tree for stills and benchmarks.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/material.hpp"
#include "engine/render/nodes.hpp"
#include "engine/scene/node3d.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

class ClipPlayer;

struct LitArenaOptions {
  int crowd = 32;  // standing spectators on the rows around the mat
  bool text = true;  // the sign on the back wall
};

class LitArena : public Node3D {
 public:
  static constexpr float MAT_RADIUS = 2.6f;
  static constexpr float BPM = 90.0f;
  static constexpr const char* CROWD_CLIP = "ready";

  explicit LitArena(const LitArenaOptions& options = {}, std::string name = "Arena");
  std::string_view type_name() const override { return "LitArena"; }

  // Throws the previous content away and builds the arena anew (the pulse carries over).
  void build();
  // A beat: the pulse becomes 1 on an accent, 0.6 otherwise.
  void on_beat(int index, bool accent);
  float pulse() const { return _pulse; }
  bool own_beat = true;

  void process(double delta) override;

  WorldEnvironment* environment() const { return _env; }
  Light3D* spot(int i) const { return _spots[size_t(i)]; }
  const std::vector<Light3D*>& lights() const { return _lights; }
  const std::vector<Node3D*>& spectators() const { return _spectators; }
  const MaterialPtr& ring_material() const { return _ring; }

 private:
  void apply_pulse();

  LitArenaOptions _options;
  WorldEnvironment* _env = nullptr;
  std::vector<Light3D*> _lights;
  Light3D* _spots[2] = {nullptr, nullptr};
  std::vector<Node3D*> _spectators;
  MaterialPtr _ring;
  float _pulse = 0.0f;
  double _clock = 0.0;
  long _last_beat = -1;
};

// The arena with the technical dancer on the mat and the audience camera.
class ArenaPreview : public Node {
 public:
  static constexpr const char* DANCER_CLIP = "toprock_cmu_01";
  explicit ArenaPreview(const LitArenaOptions& options = {});
  std::string_view type_name() const override { return "ArenaPreview"; }
  LitArena& arena() const { return *_arena; }
  Camera3D& camera() const { return *_camera; }
  // The dancer's model (null when the technical body could not be built).
  Node3D* dancer() const { return _dancer; }

 private:
  LitArena* _arena = nullptr;
  Camera3D* _camera = nullptr;
  Node3D* _dancer = nullptr;
};

// An arena preview in its own scene tree, stepped by hand.
class ArenaShow {
 public:
  explicit ArenaShow(const LitArenaOptions& options = {});
  // Runs the tree's frames up to t seconds (the clip players and the arena's beat included) and
  // collects the frame it shows.
  const FrameDescription& frame_at(float t);
  FrameDescription& frame() { return _frame; }
  ArenaPreview& preview() { return *_preview; }
  SceneTree& tree() { return _tree; }

 private:
  SceneTree _tree;
  ArenaPreview* _preview = nullptr;
  FrameDescription _frame;
  double _time = 0.0;
};

}  // namespace zel
