// The technical model's procedural clips against the catalogs that name them: every clip id the
// legacy catalogs play and every fallback of the shipped chapter's clip recipe is there, with
// the length its users need and the loop flag the dancer's set-up would give it; the chapter's
// supports rest on the floor in those clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "clip_uses.hpp"
#include "core/paths.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

using A = ChapterEngineAdapter;

const TechnicalBodyData& body() {
  static auto data = TechnicalBody::shared();
  EXPECT_TRUE(data);
  return *data;
}

// Every use found among the clips, with its length and (per catalog) its loop flag.
void expect_clips_serve(const test::ClipUses& uses) {
  const ClipLibrary& lib = *body().clips;
  for (const auto& [id, list] : uses.uses) {
    SCOPED_TRACE(id);
    auto clip = lib.get(id);
    ASSERT_TRUE(clip) << "no procedural clip for " << list.front().user;
    for (const auto& use : list) EXPECT_NEAR(clip->length, use.beats, 1e-4) << use.user;
  }
  for (const auto& [label, flags] : uses.final_loop)
    for (const auto& [id, loop] : flags)
      if (auto clip = lib.get(id)) {
        EXPECT_EQ(clip->loops(), loop) << label << ": " << id;
      }
  EXPECT_EQ(uses.length_conflicts(), std::vector<std::string>{});
}

TEST(TechnicalClips, LegacyCatalogsFindEveryAnimationWithItsLengthAndLoopFlag) {
  test::ClipUses uses;
  for (const char* v : {"moves_v4", "moves_v5", "moves_v6"}) {
    auto graph = MoveGraph::load_from_file(std::string("shared/move_definitions/") + v + ".json");
    ASSERT_TRUE(graph) << v;
    uses.add_graph(*graph, v);
  }
  ASSERT_FALSE(uses.uses.empty());
  ASSERT_TRUE(uses.uses.count("windmill_first"));
  expect_clips_serve(uses);
}

const ChapterAnimationCatalog& chapter() { return test::shipped_chapter(); }

TEST(TechnicalClips, ChapterFallbacksLastAsLongAsTheLogicalClipsThatUseThem) {
  const Json options = A::options_from_args({});
  const double bpm = json::get_num(options, "bpm");
  ASSERT_EQ(bpm, 90.0);
  ASSERT_EQ(json::get_str(options, "tempo"), "beat");
  const Json manifest = A::manifest_data(chapter(), Json::object(), bpm, options);
  auto graph = MoveGraph::from_dict(A::graph_data(chapter(), bpm, json::get_str(options, "tempo")));
  ASSERT_TRUE(graph);

  // Logical clip id -> the length and loop flag the chapter graph gives it.
  test::ClipUses logical;
  logical.add_graph(*graph, "chapter");
  const auto& logical_loop = logical.final_loop["chapter"];

  test::ClipUses fallbacks;
  const Json recipes = json::get_object(manifest, "clips");
  ASSERT_FALSE(recipes.empty());
  for (auto it = recipes.begin(); it != recipes.end(); ++it) {
    const std::string& id = it.key();
    const std::string fallback = json::get_str(it.value(), "fallback");
    ASSERT_FALSE(fallback.empty()) << id;
    // The clip recipe's own length: its parts' beats, or their natural length (unbound parts run
    // from 0 to the logical clip's length in seconds).
    double natural = 0.0;
    for (const Json& part : json::get_array(it.value(), "parts"))
      natural += json::find(part, "beats") ? json::get_num(part, "beats")
                                           : (json::get_num(part, "to") - json::get_num(part, "from")) * bpm / 60.0;
    double beats = natural;
    auto graph_use = logical.uses.find(id);
    if (graph_use != logical.uses.end()) {
      // Moves, bridges and falls: what the graph plays; it rounds to 0.0001 beat.
      EXPECT_NEAR(graph_use->second.back().beats, natural, 1e-4) << id;
      beats = graph_use->second.back().beats;
    }
    auto loop = logical_loop.find(id);
    fallbacks.add(fallback, {id, beats, loop != logical_loop.end() && loop->second});
  }

  const ClipLibrary& lib = *body().clips;
  for (const auto& [fallback, users] : fallbacks.uses) {
    SCOPED_TRACE(fallback);
    auto clip = lib.get(fallback);
    ASSERT_TRUE(clip) << "used by " << users.front().user;
    for (const auto& u : users) {
      EXPECT_NEAR(clip->length, u.beats, 1e-4) << u.user;
      EXPECT_EQ(clip->loops(), u.loop) << u.user;
    }
  }
  EXPECT_EQ(fallbacks.length_conflicts(), std::vector<std::string>{});
}

// The parts of the body each chapter contact names that the fallback clip must rest on the floor.
std::vector<std::string> contact_bones(const std::string& part) {
  if (part == "LeftFoot") return {"foot.L"};
  if (part == "RightFoot") return {"foot.R"};
  if (part == "BothFeet") return {"foot.L", "foot.R"};
  if (part == "LeftHand") return {"hand.L"};
  if (part == "RightHand") return {"hand.R"};
  if (part == "BothHands") return {"hand.L", "hand.R"};
  if (part == "Head") return {"head"};
  return {};  // back and shoulders: the lowest point, checked by the floor test
}

TEST(TechnicalClips, ChapterSupportsRestOnTheFloorInTheirFallbackClips) {
  constexpr double EDGE = 0.3;  // beats left out at each end of a support: the blend in and out of the move
  constexpr float TOUCH = 0.03f;  // how high a supporting part may stand
  const Json options = A::options_from_args({});
  const double bpm = json::get_num(options, "bpm");
  const Json scales = A::time_scales(chapter(), bpm, json::get_str(options, "tempo"));
  const Json recipes = json::get_object(A::manifest_data(chapter(), Json::object(), bpm, options), "clips");
  const TechnicalBodyData& data = body();
  int checked = 0;
  for (const std::string& move_id : chapter().move_ids()) {
    SCOPED_TRACE(move_id);
    const Json& move = *chapter().move(move_id);
    const std::string fallback = json::get_str(json::get_object(recipes, json::get_str(move, "clip_id")), "fallback");
    const PoseClip* clip = nullptr;
    for (const auto& p : data.poses)
      if (p.id == fallback) clip = &p;
    ASSERT_TRUE(clip) << fallback;
    const double scale = json::get_num(scales, move_id, 1.0);
    for (const Json& contact : json::get_array(move, "contacts")) {
      if (json::get_str(contact, "kind") != "support") continue;
      const std::string part = json::get_str(contact, "body_part");
      const double from = json::get_num(contact, "start_ms") / 1000.0 * bpm / 60.0 * scale + EDGE;
      const double to = json::get_num(contact, "end_ms") / 1000.0 * bpm / 60.0 * scale - EDGE;
      for (const std::string& bone_name : contact_bones(part)) {
        const int bone = data.rig.find(bone_name);
        for (size_t f = 0; f < clip->frames.size(); ++f) {
          const double t = clip->frame_time(f);
          if (t <= from || t >= to) continue;
          SkinnedPoints pts = skin_points(data.mesh, data.rig.globals(clip->frames[f]));
          float lowest = 1e9f;
          for (size_t v = 0; v < pts.positions.size(); ++v)
            if (pts.main_bone[v] == bone) lowest = std::min(lowest, pts.positions[v].y);
          EXPECT_LE(lowest, TOUCH) << part << " (" << bone_name << ") at beat " << t << " of " << fallback;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST(TechnicalClips, UsersThatDisagreeOnALengthAreReported) {
  // Two catalogs naming "step" for moves of different lengths, and one that agrees.
  auto catalog = [](double beats) {
    Json move = {{"id", "ready"}, {"family", "idle"}, {"animation", "step"}, {"entry_stances", {"standing"}},
                 {"exit_stance", "standing"}, {"duration_beats", beats}, {"loopable", true}};
    return MoveGraph::from_dict(Json{{"stances", Json::array({{{"id", "standing"}}})}, {"moves", Json::array({move})}});
  };
  test::ClipUses uses;
  uses.add_graph(*catalog(4.0), "a");
  uses.add_graph(*catalog(4.0), "b");
  EXPECT_TRUE(uses.length_conflicts().empty());
  uses.add_graph(*catalog(2.0), "c");
  ASSERT_EQ(uses.length_conflicts().size(), 1u);
  EXPECT_NE(uses.length_conflicts()[0].find("c:ready"), std::string::npos);
}

TEST(TechnicalClips, LastMoveInGraphOrderDecidesTheLoopFlag) {
  // "spin" is the loopable move's own clip, then a later once move's entry clip.
  Json loop_move = {{"id", "ready"}, {"animation", "spin"}, {"entry_stances", {"s"}}, {"exit_stance", "s"},
                    {"duration_beats", 2.0}, {"loopable", true}};
  Json once_move = {{"id", "b"}, {"animation", "b"}, {"entry_stances", {"s"}}, {"exit_stance", "s"},
                    {"duration_beats", 2.0}, {"entry_animations", {{"ready", "spin"}}}};
  test::ClipUses first_loop, last_loop;
  first_loop.add_graph(*MoveGraph::from_dict(Json{{"moves", Json::array({loop_move, once_move})}}), "g");
  last_loop.add_graph(*MoveGraph::from_dict(Json{{"moves", Json::array({once_move, loop_move})}}), "g");
  EXPECT_FALSE(first_loop.final_loop["g"]["spin"]);
  EXPECT_TRUE(last_loop.final_loop["g"]["spin"]);
}

TEST(TechnicalClips, ModelLayoutHoldsSkeletonMeshAndPlayerWithEveryClip) {
  auto model = TechnicalBody::create_model(body());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->name(), "Model");
  auto* skeleton = model->find_first<Skeleton>();
  auto* player = model->find_first<ClipPlayer>();
  ASSERT_TRUE(skeleton && player);
  EXPECT_EQ(skeleton->bone_count(), body().rig.size());
  EXPECT_EQ(skeleton->bone_name(0), "root");
  EXPECT_EQ(player->parent(), skeleton->parent());
  EXPECT_EQ(player->name(), ClipPlayer::DEFAULT_NAME);
  EXPECT_EQ(player->root(), model.get());
  // The mesh instance is skinned to the skeleton with a few thousand triangles.
  auto* mesh = skeleton->find_first<MeshInstance3D>();
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->skeleton(), skeleton);
  EXPECT_GE(mesh->mesh()->triangle_count(), 2000u);
  EXPECT_LE(mesh->mesh()->triangle_count(), 8000u);
  for (const Surface& s : mesh->mesh()->surfaces) {
    std::string why;
    EXPECT_TRUE(s.valid(&why)) << why;
    EXPECT_TRUE(s.skinned());
  }
  // It casts its shadow through the coarser body, whose bone indices name the same binds.
  ASSERT_TRUE(mesh->shadow_mesh);
  EXPECT_LT(mesh->shadow_mesh->triangle_count(), mesh->mesh()->triangle_count() / 4);
  ASSERT_EQ(body().crowd_mesh.skin.binds.size(), mesh->skin->binds.size());
  for (size_t b = 0; b < mesh->skin->binds.size(); ++b) {
    EXPECT_EQ(body().crowd_mesh.skin.binds[b].bone, mesh->skin->binds[b].bone);
    EXPECT_EQ(body().crowd_mesh.skin.binds[b].pose, mesh->skin->binds[b].pose);
  }
  // Each model has its own copy of the clips.
  auto other = TechnicalBody::create_model(body());
  auto* other_player = other->find_first<ClipPlayer>();
  EXPECT_NE(player->default_library(), other_player->default_library());
  EXPECT_EQ(player->animation_list(), other_player->animation_list());
  EXPECT_EQ(player->animation_list().size(), body().clips->size());
}

}  // namespace
}  // namespace zel
