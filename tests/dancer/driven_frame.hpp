#pragma once
// One frame of a driven dancer, as every driver runs it (the engine advanced, every drained event
// handed to the presenter, flush, update with the frame's step, the dancer's sync), and the check
// that the dancer then plays the current segment's clip at its expected position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/numbers.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/anim/clip_player.hpp"
#include "rules/combo_engine.hpp"

namespace zel::test {

inline void drive_frame(ComboEngine& engine, DancePresenter& presenter, DancerAnimator& dancer, double beat,
                        double frame_s) {
  engine.advance(beat);
  for (const EngineEventPtr& e : engine.drain_events()) presenter.handle_event(e, beat);
  presenter.flush(beat);
  presenter.update(beat, frame_s);
  dancer.sync(beat);
}

// From the segment's beat on: the requested clip within `tolerance` beats of its expected
// position (loops wrapped), or the requested clip ran out. True when a position was compared.
inline bool expect_on_beat(const DancerAnimator& dancer, double beat, double tolerance = 0.02) {
  const Ref<MoveStartEvent>& segment = dancer.segment();
  if (!segment || segment->beat > beat) return false;
  const ClipPlayer& player = *dancer.player();
  if (!player.is_playing()) {
    EXPECT_EQ(player.assigned_animation(), dancer.now_playing().requested) << beat;
    return false;
  }
  EXPECT_EQ(player.current_animation(), dancer.now_playing().requested) << beat;
  const double length = player.current_length();
  double drift = dancer.expected_position(beat) - player.current_position();
  if (player.get_animation(player.current_animation())->loops()) drift = fposmod(drift + length / 2.0, length) - length / 2.0;
  EXPECT_LE(std::abs(drift), tolerance) << segment->move_id << " at beat " << beat;
  return true;
}

}  // namespace zel::test
