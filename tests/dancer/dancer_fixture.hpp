#pragma once
// A dancer set up the way the game sets one up, with what it reads from outside injected: the
// run's web flag, display and command-line options (HostInfo), the neighbours' answers (the
// recording stand-ins), no developer files and a per-user folder of its own, and optionally a
// temporary project root: a copy of the packaged data the dancer reads, which a test may change
// (a packaged clip library, a missing rig file) without touching the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/scene/tree.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"
#include "shipped_body.hpp"
#include "support/shipped_chapter.hpp"
#include "support/test_support.hpp"

namespace zel::test {

namespace fs = std::filesystem;

// A copy of the packaged files a dancer reads, as a project root.
class DataRoot {
 public:
  DataRoot() : _dir(TempDir::in_memory()) {
    const fs::path from = paths::project_root();
    for (const char* part : {"game/data", "game/resources/anticipation", "game/assets/animation",
                             "game/assets/characters"}) {
      fs::create_directories(_dir.path() / part);
      fs::copy(from / part, _dir.path() / part, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  }
  const fs::path& path() const { return _dir.path(); }
  fs::path operator/(const std::string& relative) const { return _dir.path() / relative; }
  void remove(const std::string& relative) const { fs::remove_all(_dir.path() / relative); }
  fs::path write(const std::string& relative, const std::string& text) const { return _dir.write(relative, text); }

 private:
  TempDir _dir;
};

struct DancerRun {
  TempDir user;
  TempDir dev;
  EnvGuard user_env{"ZELVORA_USER_DIR", user.path().string()};
  EnvGuard dev_env{"ZELVORA_DEV_DIR", dev.path().string()};
  std::optional<RootGuard> root;
  StandInNeighbours neighbours;
  ScopedNeighbours installed{neighbours};
  std::optional<ScopedHostInfo> host;
  console::Capture said;
  SceneTree tree;
  DancerAnimator* dancer = nullptr;

  explicit DancerRun(HostInfo info = {}, const DataRoot* data = nullptr) {
    if (data) root.emplace(data->path());
    host.emplace(std::move(info));
  }

  // A new dancer, configured, then added to the tree (which sets it up). Its "Model" is the
  // technical body as the shipped standard model holds it (the same body create() makes, without
  // running the clip generator in every test process).
  DancerAnimator& enter(const std::function<void(DancerAnimator&)>& configure = {}) {
    auto d = std::make_unique<DancerAnimator>();
    d->add_child(shipped_body());
    if (configure) configure(*d);
    dancer = tree.root()->add_child(std::move(d));
    return *dancer;
  }

  std::vector<std::string> order() const {
    return dancer && dancer->skeleton() ? dancer->skeleton()->modifier_order() : std::vector<std::string>{};
  }
  // Every line said that contains the text.
  std::vector<std::string> lines_with(std::string_view text) const {
    std::vector<std::string> out;
    for (const std::string& l : said.lines())
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  bool called(const std::string& call) const {
    return std::find(neighbours.calls.begin(), neighbours.calls.end(), call) != neighbours.calls.end();
  }
};

inline HostInfo options(std::vector<std::string> args, bool display = false, bool web = false) {
  HostInfo h;
  h.user_args = std::move(args);
  h.display = display;
  h.web = web;
  return h;
}

inline const std::string& chapter_option() {
  static const std::string o = "--chapter=" + std::string(DancerAnimator::WEB_CHAPTER);
  return o;
}

// The chapter's move graph at the chapter's default tempo.
inline std::shared_ptr<const MoveGraph> chapter_graph() {
  static const std::shared_ptr<const MoveGraph> g =
      MoveGraph::from_dict(ChapterEngineAdapter::graph_data(shipped_chapter(), ChapterEngineAdapter::DEFAULT_BPM,
                                                            ChapterEngineAdapter::DEFAULT_TEMPO));
  return g;
}

// Avatars whose hips stand 10% higher than the technical body's, so that clips copied with the
// hips scaled can be told from clips copied as they are.
class TallAvatars : public StandInNeighbours {
 public:
  std::unique_ptr<Node3D> avatar_build(const AvatarLook& look) override {
    std::unique_ptr<Node3D> model = StandInNeighbours::avatar_build(look);
    Skeleton* s = model ? model->find_first<Skeleton>() : nullptr;
    const int hips = s ? s->find_bone("hips") : -1;
    if (hips >= 0) {
      Xform rest = s->bone_rest(hips);
      rest.origin.y *= 1.1f;
      s->set_bone_rest(hips, rest);
    }
    return model;
  }
};

// The hips' height at a clip's first key.
inline double hips_height(const ClipPlayer& player, const std::string& clip) {
  auto c = player.get_animation(clip);
  const int t = c ? c->find_bone_track("hips", TrackType::position) : -1;
  return t >= 0 ? double(c->track(std::size_t(t)).key_vec3(0).y) : 0.0;
}

}  // namespace zel::test
