// The two floor modifiers of the dancer on the technical body, one pass each:
//   - ContactPass: the contact layer with the chapter's contact plan, on the chapter's clips built
//     in at 90 bpm, playing ch1.clip.baby_freeze halfway through its hold (the windows of both
//     hands and of the head on) with the body 3 cm too high, so the hands are pinned; the clip is
//     found by the layer's own search. Its own "us" figure is reported beside the time.
//   - LegHoldIdle: the windmill leg hold at full weight and strain on the windmill clips the clip
//     manifest builds, at a moment of the turn with both legs in the air: the floor guard checks
//     both legs and finds nothing to do.
//   - LegHoldGuarded: the same hold on a stance whose held legs would sink under the animated
//     ones near the floor (held straight, animated swung forward): the guard scans and bisects on
//     both legs.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/paths.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/move_library.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/math/rotation.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/contact_plan.hpp"

namespace {

using namespace zel;

// The technical body with a clip manifest built in.
struct Body {
  std::unique_ptr<Node3D> model;
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<PoseSampler> sampler;
  explicit Body(const Json& manifest, std::map<std::string, std::string> overrides, double bpm) {
    model = TechnicalBody::create_model();
    skeleton = model->find_first<Skeleton>();
    player = model->find_first<ClipPlayer>();
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    player->set_update_mode(UpdateMode::manual);
    if (!manifest.empty()) MoveLibrary(manifest, std::move(overrides), bpm).build_into(*player, *skeleton);
    sampler = PoseSampler::from_model(*model);
  }
  void raise(double dy) {
    const int hips = skeleton->find_bone("hips");
    skeleton->set_bone_pose_position(hips, skeleton->bone_base_pose(hips).position + glm::vec3(0, float(dy), 0));
  }
};

const ChapterAnimationCatalog& chapter() {
  static const ChapterAnimationCatalog catalog = [] {
    ChapterAnimationCatalog c;
    const auto path = paths::packaged("game/data/animation/chapter_01.json");
    if (path && c.open(path->string())) c.load_all();
    return c;
  }();
  return catalog;
}

void BM_ContactPass(benchmark::State& state) {
  const double bpm = ChapterEngineAdapter::DEFAULT_BPM;
  Body body(ChapterEngineAdapter::manifest_data(chapter(), Json::object(), bpm), {}, bpm);
  auto* layer = body.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(AnatomicalProfile::load_from_file(), body.sampler);
  layer->set_contact_plan(ContactPlan::from_catalog(chapter()));
  body.player->play("ch1.clip.baby_freeze");
  body.player->seek(1.5, true);
  body.raise(0.03);
  for (int i = 0; i < 30; ++i) body.skeleton->advance_modifiers(1.0 / 60.0);  // pins settled
  double us = 0.0;
  for (auto _ : state) {
    body.skeleton->advance_modifiers(1.0 / 60.0);
    us += double(layer->last_report().us);
  }
  const ContactReport& r = layer->last_report();
  const ContactPartEntry* hand = r.part("hand.L");
  if (r.anim != "ch1.clip.baby_freeze" || !hand || hand->mode != "pin") state.SkipWithError("the left hand is not pinned");
  state.counters["us"] = benchmark::Counter(us, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(r.parts.size()) + " regions, " + std::to_string(r.applied.size()) + " limbs");
}
BENCHMARK(BM_ContactPass);

struct LegHold {
  Body body;
  WindmillLegHoldModifier* hold = nullptr;
  int guarded = 0;  // legs the guard swings

  explicit LegHold(bool engaged) : body(engaged ? Json::object() : MoveLibrary::load_manifest(), {}, 95.0) {
    hold = body.skeleton->add_modifier(std::make_unique<WindmillLegHoldModifier>());
    if (!engaged) {
      const Json version = MoveLibrary(MoveLibrary::load_manifest()).active_version_data("windmill");
      hold->configure(body.sampler, json::get_object(version, "leg_hold"), "windmill_first",
                      json::get_num(version, "first_lead_beats", 0.0));
      body.player->play("windmill");
      body.player->seek(0.4, true);  // the legs up in their V
    } else {
      // Held legs straight down from the hips; the animation swings both forward from a body
      // 3 cm up, so each held leg hangs lower than its animated one.
      body.skeleton->reset_poses_to_rest();
      hold->configure(body.sampler, Json{{"acquire_phase", 0.0}}, "ready", 0.0);
      hold->hold().capture(body.sampler->rest_pose());
      for (const char* thigh : {"thigh.L", "thigh.R"}) {
        const int b = body.skeleton->find_bone(thigh);
        body.skeleton->set_bone_pose_rotation(
            b, glm::angleAxis(float(deg_to_rad(40.0)), glm::vec3(1, 0, 0)) * body.skeleton->bone_rest_pose(b).rotation);
      }
      body.raise(0.03);
    }
    hold->sustaining = true;
    // Idle: strained legs; guarded: fresh ones, straight.
    hold->engine_balance = engaged ? 100.0 : 0.0;
    for (int i = 0; i < 60; ++i) body.skeleton->advance_modifiers(1.0 / 60.0);  // full weight
    // Which legs the guard moves: the held pose of the animated one, with and without it.
    Pose animated(body.sampler->bones());
    for (int i = 0; i < body.skeleton->bone_count(); ++i) {
      const int p = body.skeleton->bone_parent(i);
      const Xform local = body.skeleton->bone_base_pose(i).to_xform();
      animated[size_t(i)] = p < 0 ? local : animated[size_t(p)] * local;
    }
    const Pose free = hold->hold().apply(animated, body.sampler, 1.0, hold->strain(), false);
    const Pose kept = hold->hold().apply(animated, body.sampler, 1.0, hold->strain(), true);
    for (const char* foot : {"foot.L", "foot.R"}) guarded += int(!free.at(foot).is_equal_approx(kept.at(foot), 1e-6f));
  }
};

void BM_LegHoldIdle(benchmark::State& state) {
  LegHold h(false);
  if (!h.hold->is_configured() || h.guarded != 0) state.SkipWithError("no idle guard on the built windmill");
  for (auto _ : state) h.body.skeleton->advance_modifiers(1.0 / 60.0);
  state.SetLabel("strain " + std::to_string(h.hold->strain()));
}
BENCHMARK(BM_LegHoldIdle);

void BM_LegHoldGuarded(benchmark::State& state) {
  LegHold h(true);
  if (h.guarded != 2) state.SkipWithError("the floor guard does not swing both legs");
  for (auto _ : state) {
    h.hold->begin_power();  // stays fresh: the legs straight, as set up
    h.body.skeleton->advance_modifiers(1.0 / 60.0);
  }
  state.SetLabel("strain " + std::to_string(h.hold->strain()));
}
BENCHMARK(BM_LegHoldGuarded);

}  // namespace
