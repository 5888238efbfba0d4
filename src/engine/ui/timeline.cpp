/*
 * Moves values over time: steps form parallel groups, and each call of advance brings the current
 * group up to date and goes on to the next once its longest step is over. Values travel as four
 * floats whatever their kind, so one interpolation serves widget properties and getter and setter
 * pairs alike. A running timeline puts itself on the list of the UiSystem of its owner's tree,
 * which calls advance and drops it when it stops or the owner leaves that tree. It must be held by
 * a shared pointer, since enlist and advance both ask for one.
 */
#include "engine/ui/timeline.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"
#include "engine/ui/widget.hpp"

namespace zel {

// BackOut at t 0.5 with s 1.70158: u is -0.5, so 0.25 * (2.70158 * -0.5 + 1.70158) + 1 gives about
// 1.088, already past the end value it then settles back to.
float curve_value(Curve curve, float t, float s) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (curve) {
    case Curve::Linear: return t;
    case Curve::QuadIn: return t * t;
    case Curve::QuadOut: return t * (2.0f - t);
    case Curve::BackOut: {
      float u = t - 1.0f;
      return u * u * ((s + 1.0f) * u + s) + 1.0f;
    }
  }
  return t;
}

namespace {

// Must agree with the component counts of TweenValue, which animate compares with this.
int components_of(WidgetProperty p) {
  switch (p) {
    case WidgetProperty::Position:
    case WidgetProperty::Size:
    case WidgetProperty::Scale: return 2;
    case WidgetProperty::Modulate:
    case WidgetProperty::SelfModulate: return 4;
    default: return 1;
  }
}

// Unused components are zero, so start_step and apply can handle any property as a vec4.
glm::vec4 read(const Widget& w, WidgetProperty p) {
  switch (p) {
    case WidgetProperty::Position: return {w.position(), 0, 0};
    case WidgetProperty::Size: return {w.size(), 0, 0};
    case WidgetProperty::Scale: return {w.scale(), 0, 0};
    case WidgetProperty::Rotation: return {w.rotation(), 0, 0, 0};
    case WidgetProperty::Modulate: return w.modulate();
    case WidgetProperty::SelfModulate: return w.self_modulate();
    case WidgetProperty::Opacity: return {w.opacity(), 0, 0, 0};
  }
  return {};
}

void write(Widget& w, WidgetProperty p, const glm::vec4& v) {
  switch (p) {
    case WidgetProperty::Position: w.set_position({v.x, v.y}); break;
    case WidgetProperty::Size: w.set_size({v.x, v.y}); break;
    case WidgetProperty::Scale: w.set_scale({v.x, v.y}); break;
    case WidgetProperty::Rotation: w.set_rotation(v.x); break;
    case WidgetProperty::Modulate: w.set_modulate(v); break;
    case WidgetProperty::SelfModulate: w.set_self_modulate(v); break;
    case WidgetProperty::Opacity: w.set_opacity(v.x); break;
  }
}

}  // namespace

// ---- steps ----

Timeline::Step& Timeline::Step::from(TweenValue v) {
  has_from = true;
  from_value = v.value;
  return *this;
}

Timeline::Step& Timeline::Step::delay(double seconds) {
  delay_s = std::max(0.0, seconds);
  return *this;
}

// With groups 0 and 1, the last step moves to group 0 and the count drops to 1, so the next step
// added gets group 1 and no group is left empty. On a first step this changes nothing.
Timeline::Step& Timeline::Step::together() {
  // Only the last step added can join the group of the step before it.
  auto& steps = owner->_steps;
  if (steps.size() >= 2 && &steps.back() == this) {
    group = steps[steps.size() - 2].group;
    owner->_groups = group + 1;
  }
  return *this;
}

Timeline::Step& Timeline::Step::overshoot(float amount) {
  overshoot_amount = amount;
  return *this;
}

// ---- timeline ----

Timeline::Timeline(Node& owner) : _owner(owner.handle()) {}

Timeline::~Timeline() = default;

std::shared_ptr<Timeline> Timeline::create(Node& owner) {
  std::shared_ptr<Timeline> t(new Timeline(owner));
  // The timeline owns this connection, so a shared pointer in the handler would keep the timeline
  // alive through itself.
  std::weak_ptr<Timeline> weak = t;
  // Back on the tree's list whenever the owner enters a tree while the timeline runs.
  t->_entered = owner.tree_entered.connect([weak] {
    if (auto self = weak.lock(); self && self->_running) self->enlist();
  });
  t->enlist();
  return t;
}

// Without a tree nothing is listed, and the tree_entered handler tries again later. UiSystem
// clears _enlisted when it drops the timeline, which is what lets it be listed again.
void Timeline::enlist() {
  Node* o = _owner.get();
  if (_enlisted || !o || !o->tree()) return;
  _enlisted = true;
  o->tree()->ui().run(shared_from_this());
}

Timeline::Step& Timeline::add(Step step) {
  step.group = _groups++;
  step.owner = this;
  // A deque does not move its elements when it grows at the end, so the returned reference stays
  // good while more steps are added.
  _steps.push_back(std::move(step));
  return _steps.back();
}

Timeline::Step& Timeline::animate(Widget& target, WidgetProperty property, TweenValue to, double seconds, Curve curve) {
  Step s;
  s.kind = Step::Kind::Animate;
  s.seconds = std::max(0.0, seconds);
  s.curve = curve;
  s.to_value = to.value;
  s.components = components_of(property);
  s.target = target.handle();
  s.property = property;
  if (to.components != s.components) {
    console::warn("Timeline: valor incompatível com a propriedade animada; passo ignorado");
    // As a wait the step still lasts its seconds, so the steps after it keep their timing.
    s.kind = Step::Kind::Wait;
  }
  return add(std::move(s));
}

Timeline::Step& Timeline::animate(std::function<float()> get, std::function<void(float)> set, float to, double seconds,
                                  Curve curve) {
  Step s;
  s.kind = Step::Kind::Animate;
  s.seconds = std::max(0.0, seconds);
  s.curve = curve;
  s.to_value = {to, 0, 0, 0};
  s.components = 1;
  s.get = [g = std::move(get)] { return glm::vec4(g(), 0, 0, 0); };
  s.set = [f = std::move(set)](const glm::vec4& v) { f(v.x); };
  return add(std::move(s));
}

Timeline::Step& Timeline::animate(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, glm::vec2 to,
                                  double seconds, Curve curve) {
  Step s;
  s.kind = Step::Kind::Animate;
  s.seconds = std::max(0.0, seconds);
  s.curve = curve;
  s.to_value = {to, 0, 0};
  s.components = 2;
  s.get = [g = std::move(get)] { return glm::vec4(g(), 0, 0); };
  s.set = [f = std::move(set)](const glm::vec4& v) { f({v.x, v.y}); };
  return add(std::move(s));
}

Timeline::Step& Timeline::animate(std::function<Color()> get, std::function<void(const Color&)> set, const Color& to,
                                  double seconds, Curve curve) {
  Step s;
  s.kind = Step::Kind::Animate;
  s.seconds = std::max(0.0, seconds);
  s.curve = curve;
  s.to_value = to;
  s.components = 4;
  s.get = std::move(get);
  s.set = std::move(set);
  return add(std::move(s));
}

Timeline::Step& Timeline::wait(double seconds) {
  Step s;
  s.kind = Step::Kind::Wait;
  s.seconds = std::max(0.0, seconds);
  return add(std::move(s));
}

Timeline::Step& Timeline::call(std::function<void()> fn) {
  Step s;
  s.kind = Step::Kind::Call;
  s.call = std::move(fn);
  return add(std::move(s));
}

double Timeline::group_length(int group) const {
  double len = 0.0;
  for (const auto& s : _steps)
    if (s.group == group) len = std::max(len, s.delay_s + s.seconds);
  return len;
}

double Timeline::duration() const {
  double total = 0.0;
  for (int g = 0; g < _groups; ++g) total += group_length(g);
  return total;
}

void Timeline::play() {
  if (!_owner.get()) return;
  _time = 0.0;
  _group = 0;
  _group_start = 0.0;
  for (auto& s : _steps) s.started = s.finished = false;
  _running = true;
  enlist();
}

// Only lowers the flag: the time stays where it is, done is not emitted, and the next
// UiSystem::step takes the timeline off its list.
void Timeline::stop() { _running = false; }

bool Timeline::can_advance() const {
  Node* o = _owner.get();
  if (!o || !o->tree()) return false;
  switch (_pause_rule) {
    case PauseRule::Inherit: return o->can_process();
    case PauseRule::Always: return true;
    case PauseRule::WhenPaused: return o->tree()->is_paused();
    case PauseRule::StopWhenPaused: return !o->tree()->is_paused();
  }
  return false;
}

// Runs when the delay is over, not when the step was added, so the animation goes on from where
// earlier steps left the value. A value given with from wins over the current one.
void Timeline::start_step(Step& s) {
  s.started = true;
  if (s.kind != Step::Kind::Animate) return;
  if (s.has_from) {
    s.start_value = s.from_value;
  } else if (auto* w = static_cast<Widget*>(s.target.get())) {
    s.start_value = read(*w, s.property);
  } else if (s.get) {
    s.start_value = s.get();
  }
}

void Timeline::apply(Step& s, float k, bool end) {
  // The end value is copied, not computed, so rounding cannot leave the target slightly off.
  const glm::vec4 v = end ? s.to_value : s.start_value + (s.to_value - s.start_value) * k;
  // A freed widget leaves no setter to fall back on, so its step writes nothing and just runs out
  // its time.
  if (s.target.get() || !s.set) {
    if (auto* w = static_cast<Widget*>(s.target.get())) write(*w, s.property, v);
  } else {
    s.set(v);
  }
}

void Timeline::advance(double delta) {
  if (!_running) return;
  std::shared_ptr<Timeline> keep = shared_from_this();  // a handler may drop the last holder
  _time += std::max(0.0, delta);
  while (_running && _group < _groups) {
    const double local = _time - _group_start;
    // The size is read again on each pass because a call step may add steps.
    for (std::size_t i = 0; i < _steps.size(); ++i) {
      Step& s = _steps[i];
      if (s.group != _group || s.finished) continue;
      if (local < s.delay_s) continue;
      if (!s.started) start_step(s);
      const double t = local - s.delay_s;
      if (s.kind == Step::Kind::Call) {
        s.finished = true;
        if (s.call) s.call();
      } else if (s.kind == Step::Kind::Animate) {
        // A step of zero seconds ends here at once, so the division below never has a zero under
        // it.
        const bool end = t >= s.seconds;
        apply(s, end ? 1.0f : curve_value(s.curve, float(t / s.seconds), s.overshoot_amount), end);
        if (end) s.finished = true;
      } else if (t >= s.seconds) {
        s.finished = true;
      }
      // A step may have freed the owner or stopped the timeline.
      if (!_owner.get()) _running = false;
      if (!_running) return;
    }
    const double len = group_length(_group);
    if (local < len) return;
    // The next group starts at the exact end of this one, so a long frame loses no time: at 1.25
    // seconds, a group of 1 second leaves 0.25 for the next, used in this same call.
    _group_start += len;
    ++_group;
  }
  if (_running && _group >= _groups) {
    // Lowered before the signal, so a handler of done may call play() to loop.
    _running = false;
    done.emit();
  }
}

}  // namespace zel
