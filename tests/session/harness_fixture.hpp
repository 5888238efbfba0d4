#pragma once
// A running tree for the gameplay harness, set up as the dancer tests set one up (no developer
// files, a per-user folder of its own, the neighbours' stand-ins), whose dancer scene is the
// dancer over the technical body as the shipped standard model holds it. A test may change that
// body before the dancer takes it (extra clips, a renamed bone).
#include <functional>
#include <memory>

#include "dancer/dancer_animator.hpp"
#include "dancer/dancer_fixture.hpp"
#include "dancer/shipped_body.hpp"
#include "session/gameplay_harness.hpp"

namespace zel::test {

struct HarnessTree {
  DancerRun env;
  std::function<void(Node3D&)> change_body;

  HarnessTree() {
    env.tree.scenes().add(std::string(GameplayHarness::DANCER), [this] {
      auto dancer = std::make_unique<DancerAnimator>();
      std::unique_ptr<Node3D> body = shipped_body();
      if (body && change_body) change_body(*body);
      if (body) dancer->add_child(std::move(body));
      return std::unique_ptr<Node>(std::move(dancer));
    });
  }
  SceneTree* tree() { return &env.tree; }
};

}  // namespace zel::test
