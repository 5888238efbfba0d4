/*
 * Feeds a dancer from engine events on the visual beat. handle_event either stores a record in
 * visual_queue or acts on the anticipation layer at once, and flush later drains the queue from
 * the front. A command's seq opens a preparation in _begin, and flush hands the layer the
 * cause_seq of each record it plays. The dancer, its layer and the engine may each be null, and
 * then the step that needs them is skipped.
 */
#include "dancer/dance_presenter.hpp"

#include <utility>

#include "dancer/anticipation_layer.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"

namespace zel {

std::string ComboEnginePresented::anchor_move_id() const { return engine ? engine->anchor_move_id() : std::string(); }

const MoveDefinition* ComboEnginePresented::get_move(std::string_view id) const {
  return engine && engine->graph ? engine->graph->get_move(id) : nullptr;
}

DancePresenter::DancePresenter(std::shared_ptr<const PresentedEngine> engine, SegmentDancer* dancer)
    : engine(std::move(engine)), dancer(dancer) {}

// A null combo engine is still wrapped, so `engine` is then set but answers with an empty anchor
// id and no moves.
DancePresenter::DancePresenter(std::shared_ptr<const ComboEngine> engine, SegmentDancer* dancer)
    : DancePresenter(std::make_shared<ComboEnginePresented>(std::move(engine)), dancer) {}

// Swaps the engine only: queued records and running preparations stay until reset is called.
void DancePresenter::set_engine(std::shared_ptr<const ComboEngine> value) {
  engine = std::make_shared<ComboEnginePresented>(std::move(value));
}

AnticipationLayer* DancePresenter::_layer() const { return dancer ? dancer->anticipation().get() : nullptr; }

void DancePresenter::handle_event(const EngineEventPtr& event, double visual_beat) {
  if (!event) return;
  switch (event->type()) {
    case EventType::MoveStart:
      visual_queue.push_back(std::static_pointer_cast<MoveStartEvent>(event));
      break;
    case EventType::Command: {
      const auto& command = static_cast<const CommandEvent&>(*event);
      if (command.accepted) _begin(command, visual_beat);
      break;
    }
    case EventType::Superseded:
      if (AnticipationLayer* layer = _layer())
        layer->release(static_cast<const SupersededEvent&>(*event).seq, "superseded", visual_beat);
      break;
    case EventType::Crash:
      if (AnticipationLayer* layer = _layer()) layer->release_all("crash", static_cast<const CrashEvent&>(*event).beat);
      break;
    default:
      break;
  }
}

void DancePresenter::_begin(const CommandEvent& command, double visual_beat) {
  AnticipationLayer* layer = _layer();
  if (!layer) return;
  const bool bridged = command.bridges && !command.bridges->empty();
  const std::string& first = bridged ? command.bridges->front() : command.requested_move;
  const std::string anchor_id = engine ? engine->anchor_move_id() : std::string();
  const MoveDefinition* anchor = engine ? engine->get_move(anchor_id) : nullptr;
  // With anchor "windmill", a request for "windmill" without bridges is a repeat. With a bridge
  // the body first leaves for another move, so it is not.
  const bool repeat = !bridged && command.requested_move == anchor_id;
  const std::string key = layer->profile_key(first, anchor ? std::string_view(anchor->exit_stance) : std::string_view(), repeat);
  // An accepted command always carries its exit beat; one without is prepared toward now.
  layer->begin(command.seq, key, visual_beat, command.exit_beat.value_or(visual_beat));
}

std::vector<Ref<MoveStartEvent>> DancePresenter::flush(double visual_beat) {
  std::vector<Ref<MoveStartEvent>> played;
  // With a visual beat of 7.99995, a record at beat 8.0 plays, since the limit is 8.00005. At
  // 7.9998 the limit is 7.9999 and it waits.
  while (!visual_queue.empty() && visual_queue.front()->beat <= visual_beat + EPSILON) {
    // The record leaves the queue before it is played, so a listener may queue more or call reset
    // without disturbing it; the loop then looks at the front afresh.
    Ref<MoveStartEvent> record = std::move(visual_queue.front());
    visual_queue.pop_front();
    // A listener or the dancer may replace the dancer; each step reads the current one.
    if (dancer) dancer->play_segment(record, visual_beat);
    if (AnticipationLayer* layer = _layer()) layer->on_segment_played(record->cause_seq, visual_beat);
    played.push_back(record);
    segment_played.emit(record, visual_beat);
  }
  return played;
}

void DancePresenter::update(double visual_beat, double lead_s) {
  if (AnticipationLayer* layer = _layer()) layer->update(visual_beat, lead_s);
}

void DancePresenter::reset() {
  visual_queue.clear();
  if (AnticipationLayer* layer = _layer()) layer->clear();
}

}  // namespace zel
