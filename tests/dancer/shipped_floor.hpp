#pragma once
// The technical body with the shipped clip manifests built in, for the floor modifiers' tests and
// stills: the chapter's clips at the chapter's tempo, or the windmill clips in one version of the
// clip manifest's windmill set with a leg hold configured from it.
#include <memory>
#include <string>

#include "body_fixture.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "support/shipped_chapter.hpp"

namespace zel::test {

// The technical body with the chapter's clips built in at its default tempo.
struct ChapterBody : HeldBody {
  ChapterBody() : HeldBody(&manifest(), {}, ChapterEngineAdapter::DEFAULT_BPM) {}
  static const Json& manifest() {
    static const Json m = ChapterEngineAdapter::manifest_data(test::shipped_chapter(), Json::object(),
                                                              ChapterEngineAdapter::DEFAULT_BPM);
    return m;
  }
};

// The technical body with the windmill manifest built in at 95 bpm, in one version.
struct WindmillBody : HeldBody {
  explicit WindmillBody(const std::string& version)
      : HeldBody(&manifest(), {{"windmill", version}}, 95.0),
        data(MoveLibrary(manifest(), {{"windmill", version}}).active_version_data("windmill")) {}
  static const Json& manifest() {
    static const Json m = MoveLibrary::load_manifest();
    return m;
  }
  WindmillLegHoldModifier* add_leg_hold() {
    auto* hold = skeleton->add_modifier(std::make_unique<WindmillLegHoldModifier>());
    if (hold->configure(sampler, json::get_object(data, "leg_hold"), "windmill_first", lead())) return hold;
    skeleton->remove_modifier(WindmillLegHoldModifier::NODE_NAME);
    return nullptr;
  }
  double lead() const { return json::get_num(data, "first_lead_beats", 0.0); }
  double capture_beat() const {
    const Json hold = json::get_object(data, "leg_hold");
    return json::get_num(hold, "acquire_phase", 0.28) * json::get_num(hold, "first_beats", 2.0) - lead();
  }
  Json data;  // the active version's record
};

}  // namespace zel::test
