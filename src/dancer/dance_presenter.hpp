#pragma once
// The dance presenter: between one combo engine and one dancer. The engine works on the input
// beat and never touches the body; the presenter takes the events the engine produced and turns
// them, on the visual beat, into the dancer's anticipation (accepted commands begin a
// preparation toward their first move, displaced commands and crashes release them) and into
// segments: every "move_start" waits in `visual_queue` until its beat has come, then plays on the
// dancer and is announced with `segment_played`.
//
// The queue holds the engine's own records, never copies: the record played, returned and
// emitted is the one in the engine's event log, so keys a listener adds to it reach the log and
// any replay saved from it.
//
// Each frame a driver calls, in this order: the engine's advance; handle_event for every event
// drained from it, in the order drained; flush; update with the frame's time step; the dancer's
// sync. Both the engine and the dancer may be replaced at any time by the owner.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/signal.hpp"
#include "rules/engine_events.hpp"

namespace zel {

class AnticipationLayer;
class ComboEngine;
class MoveDefinition;

// What the presenter asks of a dancer: its anticipation layer (may be null before its set-up:
// then nothing is prepared) and playing a due segment at the visual beat.
class SegmentDancer {
 public:
  virtual ~SegmentDancer() = default;
  virtual const std::shared_ptr<AnticipationLayer>& anticipation() const = 0;
  virtual void play_segment(const Ref<MoveStartEvent>& event, double now_beat) = 0;
};

// What the presenter reads of an engine: the move the next command resolves from, and the
// graph's moves.
class PresentedEngine {
 public:
  virtual ~PresentedEngine() = default;
  virtual std::string anchor_move_id() const = 0;
  virtual const MoveDefinition* get_move(std::string_view id) const = 0;
};

// The combo engine as the presenter reads it.
class ComboEnginePresented final : public PresentedEngine {
 public:
  explicit ComboEnginePresented(std::shared_ptr<const ComboEngine> engine) : engine(std::move(engine)) {}
  std::string anchor_move_id() const override;
  const MoveDefinition* get_move(std::string_view id) const override;

  std::shared_ptr<const ComboEngine> engine;
};

class DancePresenter {
 public:
  // A due segment's beat may be this far ahead of the visual beat.
  static constexpr double EPSILON = 0.0001;

  // The dancer is not owned: in the game it is a node of the owner's scene tree.
  DancePresenter(std::shared_ptr<const PresentedEngine> engine, SegmentDancer* dancer);
  DancePresenter(std::shared_ptr<const ComboEngine> engine, SegmentDancer* dancer);

  std::shared_ptr<const PresentedEngine> engine;
  SegmentDancer* dancer = nullptr;
  std::deque<Ref<MoveStartEvent>> visual_queue;

  // Emitted once per segment that flush plays, with the record and the visual beat; listeners
  // run before the next record is played.
  Signal<const Ref<MoveStartEvent>&, double> segment_played;

  void set_engine(std::shared_ptr<const ComboEngine> value);

  // One engine event: "move_start" is queued; an accepted "command" begins its anticipation;
  // "superseded" releases the displaced command's; "crash" releases every one from the crash's
  // own beat. Every other type (and a null event) is ignored.
  void handle_event(const EngineEventPtr& event, double visual_beat);
  // Plays the queued segments that are due, in queue order, stopping at the first that is not
  // (even when one behind it would be); returns them in the order played.
  std::vector<Ref<MoveStartEvent>> flush(double visual_beat);
  // Advances the dancer's anticipation to the visual beat, lead_s seconds ahead.
  void update(double visual_beat, double lead_s);
  // Empties the queue and clears every preparation.
  void reset();

 private:
  AnticipationLayer* _layer() const;
  void _begin(const CommandEvent& command, double visual_beat);
};

}  // namespace zel
