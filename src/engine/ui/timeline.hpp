#pragma once
// Timelines: animations of properties over time, owned by a node.
//
// A timeline is a sequence of steps: animations of a widget property (position, size, scale,
// rotation, modulate, self-modulate, opacity) or of any real, vector or colour through a
// getter and a setter, from its value when the step starts (or a value given with `from`) to
// another over some seconds along a curve; waits; and calls. Each step runs after the one
// before; `together()` makes a step run with the one before instead, so steps form parallel
// groups that end when their longest step ends. `delay` holds a step back inside its group. At
// the end of a step its target has exactly its end value.
//
// A timeline starts when it is created (empty ones end at their first frame) and advances in
// the tree's frame, after the nodes' process, by the frame's time step: a timeline created
// during a frame first moves in that frame. It follows its owner's pause (Node::can_process)
// unless it is given a pause rule of its own (Always keeps it running while the tree is paused,
// as the HUD's). `stop()` halts it where it is; `play()` starts it again from its first step,
// reading "current" start values afresh. When its last step ends it emits `done` once and stops.
// When the owner is freed the timeline stops for good; it never touches a freed target.
// Setters given as functions must only touch what the owner outlives.
//
// The tree holds running timelines, so a timeline needs no holder of its own (fire and forget);
// keep the shared pointer to stop, restart or watch it.
#include <deque>
#include <functional>
#include <memory>

#include "engine/canvas/canvas_types.hpp"
#include "engine/scene/node.hpp"

namespace zel {

class Widget;

enum class Curve { Linear, QuadIn, QuadOut, BackOut };
constexpr float BACK_OVERSHOOT = 1.70158f;  // the usual back-out overshoot (about 10 %)
// The curve's value at t in 0..1 (BackOut goes above 1 on its way).
float curve_value(Curve curve, float t, float overshoot = BACK_OVERSHOOT);

enum class WidgetProperty { Position, Size, Scale, Rotation, Modulate, SelfModulate, Opacity };

// A real, a 2D vector or a colour.
struct TweenValue {
  glm::vec4 value{0.0f};
  int components = 1;
  TweenValue(float v) : value(v, 0, 0, 0), components(1) {}             // NOLINT: implicit on purpose
  TweenValue(glm::vec2 v) : value(v, 0, 0), components(2) {}            // NOLINT
  TweenValue(const glm::vec4& v) : value(v), components(4) {}           // NOLINT
};

class Timeline : public std::enable_shared_from_this<Timeline> {
 public:
  class Step {
   public:
    // Start from this value instead of the target's value when the step starts.
    Step& from(TweenValue value);
    Step& delay(double seconds);
    // Run with the step before (in its group) instead of after it.
    Step& together();
    Step& overshoot(float amount);

   private:
    friend class Timeline;
    enum class Kind { Animate, Wait, Call };
    Kind kind = Kind::Wait;
    int group = 0;
    double delay_s = 0.0;
    double seconds = 0.0;
    Curve curve = Curve::Linear;
    float overshoot_amount = BACK_OVERSHOOT;
    bool has_from = false;
    glm::vec4 from_value{0.0f}, to_value{0.0f}, start_value{0.0f};
    int components = 1;
    NodeHandle target;  // widget properties
    WidgetProperty property = WidgetProperty::Position;
    std::function<glm::vec4()> get;
    std::function<void(const glm::vec4&)> set;
    std::function<void()> call;
    bool started = false, finished = false;
    Timeline* owner = nullptr;
  };

  // A running timeline owned by `owner`.
  static std::shared_ptr<Timeline> create(Node& owner);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // A widget's property; the value's kind must match it (vectors for position, size and scale,
  // colours for the modulates, reals for rotation and opacity), or the step does nothing and
  // a warning line says so.
  Step& animate(Widget& target, WidgetProperty property, TweenValue to, double seconds, Curve curve = Curve::Linear);
  Step& animate(std::function<float()> get, std::function<void(float)> set, float to, double seconds,
                Curve curve = Curve::Linear);
  Step& animate(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, glm::vec2 to, double seconds,
                Curve curve = Curve::Linear);
  Step& animate(std::function<Color()> get, std::function<void(const Color&)> set, const Color& to, double seconds,
                Curve curve = Curve::Linear);
  Step& wait(double seconds);
  Step& call(std::function<void()> fn);

  void play();
  void stop();
  bool is_running() const { return _running; }
  // Seconds since it (re)started.
  double elapsed() const { return _time; }
  double duration() const;

  Node* owner() const { return _owner.get(); }
  // Inherit (the default) follows the owner; any other rule is the timeline's own.
  void set_pause_rule(PauseRule rule) { _pause_rule = rule; }
  PauseRule pause_rule() const { return _pause_rule; }
  // Whether it advances in the current frame.
  bool can_advance() const;

  Signal<> done;

  // Moves the timeline on by `delta` seconds (the tree does this every frame).
  void advance(double delta);

 private:
  explicit Timeline(Node& owner);
  Step& add(Step step);
  void enlist();
  void start_step(Step& s);
  void apply(Step& s, float k, bool end);
  double group_length(int group) const;

  NodeHandle _owner;
  std::deque<Step> _steps;
  int _groups = 0;
  bool _running = true;
  bool _enlisted = false;
  double _time = 0.0;
  int _group = 0;            // the group now running
  double _group_start = 0.0;  // when it began
  PauseRule _pause_rule = PauseRule::Inherit;
  ScopedConnection _entered;
  friend class UiSystem;
};

using TimelinePtr = std::shared_ptr<Timeline>;

}  // namespace zel
