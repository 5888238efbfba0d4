// The two floor modifiers of the dancer on the technical body, one pass each:
//   - ContactPass: the contact layer with the chapter's plan, its baby freeze windows active
//     (both hands, the head, the right foot) and the body raised 3 cm, so the hands are pinned;
//     its own "us" figure is reported beside the time.
//   - LegHoldIdle: the windmill leg hold at full weight and strain on a windmill pose whose legs
//     are in the air: the floor guard checks both legs and finds nothing to do.
//   - LegHoldGuarded: the same hold on a pose whose held legs sink under where the animation has
//     them near the floor: the guard scans and bisects on both legs.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/paths.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/math/rotation.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/contact_plan.hpp"

namespace {

using namespace zel;

struct Body {
  std::unique_ptr<Node3D> model;
  Skeleton* skeleton = nullptr;
  std::shared_ptr<PoseSampler> sampler;
  Body() {
    model = TechnicalBody::create_model();
    skeleton = model->find_first<Skeleton>();
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    sampler = PoseSampler::from_model(*model);
  }
  void hold(std::string_view clip, double beat) {
    const auto locals = sampler->local_pose(clip, beat);
    for (int i = 0; i < skeleton->bone_count(); ++i) skeleton->set_bone_pose(i, BonePose::from_xform(locals[size_t(i)]));
  }
  void raise(double dy) {
    const int hips = skeleton->find_bone("hips");
    skeleton->set_bone_pose_position(hips, skeleton->bone_base_pose(hips).position + glm::vec3(0, float(dy), 0));
  }
};

Json chapter_plan() {
  ChapterAnimationCatalog catalog;
  const auto path = paths::packaged("game/data/animation/chapter_01.json");
  if (!path || !catalog.open(path->string()) || !catalog.load_all()) return Json::object();
  return ContactPlan::from_catalog(catalog);
}

void BM_ContactPass(benchmark::State& state) {
  Body body;
  auto* layer = body.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(AnatomicalProfile::load_from_file(), body.sampler);
  layer->set_contact_plan(chapter_plan());
  // The chapter clip as the clip builder makes it without captured motion: a copy of its
  // procedural fallback under the chapter's id, played by the model's own player (found by the
  // layer's search). Halfway through the freeze's hold: every window of the clip but the foot's.
  auto* player = body.model->find_first<ClipPlayer>();
  player->set_update_mode(UpdateMode::manual);
  auto lib = player->default_library();
  lib->add("ch1.clip.baby_freeze", lib->get("ch1.proc.baby_freeze")->deep_copy());
  player->play("ch1.clip.baby_freeze");
  player->seek(1.5, true);
  body.raise(0.03);
  for (int i = 0; i < 30; ++i) body.skeleton->advance_modifiers(1.0 / 60.0);  // pins settled
  double us = 0.0;
  for (auto _ : state) {
    body.skeleton->advance_modifiers(1.0 / 60.0);
    us += double(layer->last_report().us);
  }
  const ContactReport& r = layer->last_report();
  const ContactPartEntry* hand = r.part("hand.L");
  if (!hand || hand->mode != "pin") state.SkipWithError("the left hand is not pinned");
  state.counters["us"] = benchmark::Counter(us, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(r.parts.size()) + " regions, " + std::to_string(r.applied.size()) + " limbs");
}
BENCHMARK(BM_ContactPass);

struct LegHold {
  Body body;
  WindmillLegHoldModifier* hold = nullptr;
  explicit LegHold(bool engaged) {
    hold = body.skeleton->add_modifier(std::make_unique<WindmillLegHoldModifier>());
    if (!engaged) {
      hold->configure(body.sampler, Json{{"acquire_phase", 0.28}, {"first_beats", 2.0}, {"ramp_beats", 0.3}},
                      "windmill_first", 0.0);
      // The moment of the windmill whose held legs stand highest.
      double best = -1e9, best_beat = 0.0;
      Pose held;
      for (double beat = 0.0; beat < body.sampler->length("windmill"); beat += 0.05) {
        const Pose p = body.sampler->pose("windmill", beat);
        hold->hold().apply_into(p, body.sampler, 1.0, 0.65, false, held);
        const double low = body.sampler->mesh_lowest_of(held, {"thigh.L", "shin.L", "foot.L", "thigh.R", "shin.R", "foot.R"});
        if (low > best) {
          best = low;
          best_beat = beat;
        }
      }
      body.hold("windmill", best_beat);
    } else {
      // Held legs straight down from the hips; the animation swings both forward and the body
      // sits low, so each held leg would sink under its animated one.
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
    // Idle: strained legs; guarded: fresh ones, straight, so they hang lower than the animation's.
    hold->engine_balance = engaged ? 100.0 : 0.0;
    for (int i = 0; i < 60; ++i) body.skeleton->advance_modifiers(1.0 / 60.0);  // full weight, strained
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
  int guarded = 0;  // legs the guard swings
};

void BM_LegHoldIdle(benchmark::State& state) {
  LegHold h(false);
  if (h.guarded != 0) state.SkipWithError("the floor guard moves a leg");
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
