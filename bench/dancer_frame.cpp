// The dancer as the game sets it up, one frame at a time and whole set-ups.
//
// Frames (the clip player's advance and application, then the skeleton's modifier pass, both
// stepped by hand at 1/60 s):
//   - MentorWorst: the richest mentor ("anatomico_v3_maos": fingers, helper bones, corrective
//     shapes) with the legacy manifest and floor contacts, every modifier engaged, held at
//     beat 1.0 of the built "windmill": the leg hold sustained at full weight, its reference taken
//     at the entry's gather so that the floor guard swings both legs; a live "accent" preparation
//     whose floor guard bisects; a contact window over the clip pinning the left hand; both hands
//     in declared support with their fingertips fitted to the floor; an inertial blend running.
//   - MentorTypical: the same mentor at beat 0.3 of the windmill with the manifest's own leg
//     hold: both legs in the air (guard idle), a live "windmill" preparation applied whole, no
//     pin, free hands, no blend.
//   - TechnicalWorst: the technical body at the worst moment with the same set-up (no hand,
//     helper or corrective modifiers).
//   - MentorWorstShares: the worst frame with a timing mark between every two modifiers; each
//     modifier's mean time is a counter.
// Set-ups (a new dancer scene added to the tree, the chapter manifest built from the options):
//   - TechnicalSetUp: the technical body with the chapter's contacts;
//   - MentorSetUp: the same as the richest mentor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/hand_poses.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/neighbour_services.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/scene/tree.hpp"

namespace {

using namespace zel;

constexpr double DT = 1.0 / 60.0;

HostInfo host(std::vector<std::string> args) {
  HostInfo h;
  h.user_args = std::move(args);
  return h;
}

ContactAdaptationConfig pin_left_hand() {
  ContactAdaptationConfig c;
  c.plan = Json{{"windmill", Json::array({Json{{"label", "mão"}, {"parts", Json::array({"hand.L"})}, {"start", 0.0}, {"end", 1.0}}})}};
  return c;
}

int guarded_legs(const DancerAnimator& d) {
  const Skeleton& s = *d.skeleton();
  Pose animated(d.sampler()->bones());
  for (int i = 0; i < s.bone_count(); ++i) {
    const int p = s.bone_parent(i);
    const Xform local = s.bone_base_pose(i).to_xform();
    animated[std::size_t(i)] = p < 0 ? local : animated[std::size_t(p)] * local;
  }
  WindmillLegHold& hold = d.leg_hold()->hold();
  const Pose free = hold.apply(animated, d.sampler(), 1.0, d.leg_hold()->strain(), false);
  const Pose kept = hold.apply(animated, d.sampler(), 1.0, d.leg_hold()->strain(), true);
  int n = 0;
  for (const char* foot : {"foot.L", "foot.R"}) n += int(!free.at(foot).is_equal_approx(kept.at(foot), 1e-6f));
  return n;
}

double lowest_tip(const HandPoseModifier& hands, const char* side) {
  double low = 1e9;
  if (const HandPoseState* s = hands.state(side))
    for (float t : s->tips) low = std::min(low, double(t));
  return low;
}

// A dancer held at one moment of the windmill, stepped by hand.
struct HeldDancer {
  ScopedHostInfo scoped;
  SceneTree tree;
  DancerAnimator* d = nullptr;
  std::string problem;

  HeldDancer(bool mentor, bool worst)
      : scoped(host(mentor ? std::vector<std::string>{"--avatar=meshy", "--rig=anatomico_v3_maos"} : std::vector<std::string>{})) {
    std::unique_ptr<DancerAnimator> dancer = DancerAnimator::create();
    dancer->library_manifest = "game/data/animation_manifest_v1.json";
    dancer->contact_adaptation = pin_left_hand();
    d = tree.root()->add_child(std::move(dancer));
    if (!d->leg_hold() || !d->inertial() || !d->contact_layer() || (mentor && !d->hands())) {
      problem = "the stack lacks a modifier";
      return;
    }
    tree.process_frame(0.0);  // the helper bones take their place
    d->setup(nullptr, 95.0);
    d->player()->set_update_mode(UpdateMode::manual);
    d->skeleton()->set_modifier_update_mode(UpdateMode::manual);
    WindmillLegHoldModifier& hold = *d->leg_hold();
    if (worst) {
      // The reference at the entry's gather: at this moment both held legs would dip under the
      // animated ones, and the guard swings them.
      hold.configure(d->sampler(), Json{{"acquire_phase", 0.0}, {"first_beats", 2.0}, {"ramp_beats", 0.3}}, "windmill_first", 0.0);
    }
    hold.sustaining = true;
    d->player()->play("windmill");
    d->player()->seek(worst ? 1.0 : 0.3, true);
    d->player()->speed_scale = 0.0;  // held: every frame samples and applies the same moment
    d->anticipation()->begin(7, worst ? "accent" : "windmill", 0.0, 2.0);
    d->anticipation()->update(1.0, DT);
    for (int i = 0; i < 60; ++i) frame();
    if (worst) d->inertial()->arm(1e9);  // runs for as long as the benchmark
    frame();
    const ContactPartEntry* hand = d->contact_report().part("hand.L");
    const double scale = d->modifier()->last ? d->modifier()->last->scale : 0.0;
    if (worst) {
      if (hold.weight < 1.0 || guarded_legs(*d) != 2) problem = "the leg guard does not swing both legs";
      else if (!(scale < 0.999) || !(scale > 0.0)) problem = "the preparation's floor guard does not bisect";
      else if (!hand || hand->mode != "pin") problem = "the left hand is not pinned";
      else if (mentor && (!d->hands()->supported("L") || !d->hands()->supported("R") ||
                          lowest_tip(*d->hands(), "L") > 0.0041 || lowest_tip(*d->hands(), "R") > 0.0041))
        problem = "the hands are not both in support on the floor";
      else if (!d->inertial()->is_blending()) problem = "no inertial blend";
    } else {
      if (guarded_legs(*d) != 0) problem = "the leg guard is engaged";
      else if (scale < 1.0) problem = "the preparation's floor guard is engaged";
      else if (hand && hand->mode == "pin") problem = "a hand is pinned";
      else if (mentor && (d->hands()->supported("L") || d->hands()->supported("R"))) problem = "a hand is in support";
    }
    frame();  // the checks above bound the hold to other poses: bind it back before measuring
  }
  void frame() {
    d->player()->advance(DT);
    d->skeleton()->advance_modifiers(DT);
  }
  // The measured frames, kept out of line so that instruction counts can be taken for them
  // alone (valgrind --tool=callgrind --toggle-collect='*HeldDancer::measured*').
  __attribute__((noinline)) void measured() { frame(); }
  std::string label() const {
    return std::to_string(d->skeleton()->bone_count()) + " bones, " + std::to_string(d->skeleton()->modifier_order().size()) +
           " modifiers";
  }
};

void run_frames(benchmark::State& state, bool mentor, bool worst) {
  HeldDancer h(mentor, worst);
  if (!h.problem.empty()) {
    state.SkipWithError(h.problem.c_str());
    return;
  }
  for (auto _ : state) h.measured();
  state.SetLabel(h.label());
}

void BM_MentorWorst(benchmark::State& state) { run_frames(state, true, true); }
void BM_MentorTypical(benchmark::State& state) { run_frames(state, true, false); }
void BM_TechnicalWorst(benchmark::State& state) { run_frames(state, false, true); }
BENCHMARK(BM_MentorWorst);
BENCHMARK(BM_MentorTypical);
BENCHMARK(BM_TechnicalWorst);

// A mark in the stack: the time its pass reaches it.
class Mark : public SkeletonModifier {
 public:
  Mark(std::string name, std::vector<std::chrono::steady_clock::time_point>* marks, std::size_t slot)
      : SkeletonModifier(std::move(name)), _marks(marks), _slot(slot) {}
  void process_modification(Skeleton&, double) override { (*_marks)[_slot] = std::chrono::steady_clock::now(); }

 private:
  std::vector<std::chrono::steady_clock::time_point>* _marks;
  std::size_t _slot;
};

void BM_MentorWorstShares(benchmark::State& state) {
  HeldDancer h(true, true);
  if (!h.problem.empty()) {
    state.SkipWithError(h.problem.c_str());
    return;
  }
  Skeleton& s = *h.d->skeleton();
  const std::vector<std::string> order = s.modifier_order();
  std::vector<std::chrono::steady_clock::time_point> marks(order.size() + 1);
  // Marks before every modifier and after the last, in the stack's order.
  s.set_modifier_update_mode(UpdateMode::manual);
  for (std::size_t i = 0; i <= order.size(); ++i) s.add_modifier(std::make_unique<Mark>("mark" + std::to_string(i), &marks, i));
  for (std::size_t i = 0; i < order.size(); ++i) {
    s.move_modifier_to_end("mark" + std::to_string(i));
    s.move_modifier_to_end(order[i]);
  }
  s.move_modifier_to_end("mark" + std::to_string(order.size()));
  std::vector<double> ns(order.size(), 0.0);
  double clip_ns = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    h.d->player()->advance(DT);
    clip_ns += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    s.advance_modifiers(DT);
    for (std::size_t i = 0; i < order.size(); ++i)
      ns[i] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(marks[i + 1] - marks[i]).count());
  }
  state.counters["clips_us"] = benchmark::Counter(clip_ns / 1000.0, benchmark::Counter::kAvgIterations);
  for (std::size_t i = 0; i < order.size(); ++i)
    state.counters[order[i] + "_us"] = benchmark::Counter(ns[i] / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MentorWorstShares);

void run_set_up(benchmark::State& state, bool mentor) {
  ScopedHostInfo scoped(host(mentor ? std::vector<std::string>{"--avatar=meshy", "--rig=anatomico_v3_maos", "--contacts=on",
                                                                "--chapter=game/data/animation/chapter_01.json"}
                                    : std::vector<std::string>{"--contacts=on", "--chapter=game/data/animation/chapter_01.json"}));
  TechnicalBody::shared();  // the procedural clips are generated once per process, before any dancer
  SceneTree tree;
  std::string label;
  for (auto _ : state) {
    DancerAnimator* d = tree.root()->add_child(DancerAnimator::create());
    state.PauseTiming();
    label = d->avatar + " " + d->rig + ", " + std::to_string(d->library_report.size()) + " built clips, " +
            std::to_string(d->skeleton() ? d->skeleton()->modifier_order().size() : 0) + " modifiers";
    if (!d->skeleton() || (mentor && d->avatar != "meshy")) {
      state.SkipWithError("the body did not set up");
      break;
    }
    std::unique_ptr<Node> gone = tree.root()->remove_child(d);
    gone.reset();
    state.ResumeTiming();
  }
  state.SetLabel(label);
}

void BM_TechnicalSetUp(benchmark::State& state) { run_set_up(state, false); }
void BM_MentorSetUp(benchmark::State& state) { run_set_up(state, true); }
BENCHMARK(BM_TechnicalSetUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MentorSetUp)->Unit(benchmark::kMillisecond);

}  // namespace
