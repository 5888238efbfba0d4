/*
 * Keeps bones as parallel arrays indexed by bone number and turns local poses into skeleton-space
 * transforms on demand. Setters store a value and raise a dirty flag; the next global read
 * rebuilds the traversal order if needed, then multiplies parent by local along it. A modifier
 * pass copies the base pose into the working pose, lets modifiers edit it through the same getters
 * and setters, and swaps the result into the shown pose. The in-pass flag decides which pose those
 * calls touch, so cached globals must be marked stale whenever it flips.
 */
#include "engine/anim/skeleton.hpp"

#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

namespace {
// Getters return these by reference for an invalid bone index, so they need static lifetime; a
// temporary would dangle.
const std::string EMPTY_NAME;
const Xform IDENTITY;
const BonePose IDENTITY_POSE;
}  // namespace

Skeleton::Skeleton(std::string name) : Node3D(std::move(name)) {}

Skeleton::~Skeleton() = default;

// --- bones ---------------------------------------------------------------------------------

int Skeleton::add_bone(std::string name) {
  if (name.empty() || _index.count(name)) return -1;
  int i = bone_count();
  // The name is copied into the map before it is moved into the list. The arrays below grow in
  // step, so one index is valid in all of them; a new per-bone array must be extended here and
  // emptied in clear_bones.
  _index.emplace(name, i);
  _names.push_back(std::move(name));
  _parents.push_back(-1);
  _rests.emplace_back();
  _rest_poses.emplace_back();
  _base.emplace_back();
  _shown.emplace_back();
  _work.emplace_back();
  _structure_changed();
  return i;
}

void Skeleton::clear_bones() {
  _names.clear();
  _index.clear();
  _parents.clear();
  _rests.clear();
  _rest_poses.clear();
  _base.clear();
  _shown.clear();
  _work.clear();
  _structure_changed();
}

int Skeleton::find_bone(std::string_view name) const {
  auto it = _index.find(std::string(name));
  return it == _index.end() ? -1 : it->second;
}

const std::string& Skeleton::bone_name(int bone) const { return _valid(bone) ? _names[bone] : EMPTY_NAME; }

bool Skeleton::set_bone_name(int bone, std::string name) {
  if (!_valid(bone) || name.empty()) return false;
  if (name == _names[bone]) return true;
  if (_index.count(name)) return false;
  // The old key must go while _names still holds it. The bone keeps its index, so parents and
  // poses are unaffected by a rename.
  _index.erase(_names[bone]);
  _index.emplace(name, bone);
  _names[bone] = std::move(name);
  bump_scene_epoch();
  return true;
}

int Skeleton::bone_parent(int bone) const { return _valid(bone) ? _parents[bone] : -1; }

bool Skeleton::set_bone_parent(int bone, int parent) {
  if (!_valid(bone) || (parent != -1 && !_valid(parent)) || parent == bone) return false;
  // Walks up from the new parent; meeting the bone itself means the link would close a loop. With
  // 2 under 1 under 0, making 2 the parent of 0 visits 2, 1, 0 and is refused. The order and
  // global loops rely on this check to terminate.
  for (int p = parent; p >= 0; p = _parents[p]) {
    if (p == bone) return false;
  }
  _parents[bone] = parent;
  _structure_changed();
  return true;
}

std::vector<int> Skeleton::bone_children(int bone) const {
  std::vector<int> out;
  for (int i = 0; i < bone_count(); ++i) {
    // Roots store -1 as parent, so without the validity check a query for -1 would list the roots
    // instead of nothing.
    if (_parents[i] == bone && _valid(bone)) out.push_back(i);
  }
  return out;
}

bool Skeleton::parents_first() const {
  _update_order();
  return _parents_first;
}

const std::vector<int>& Skeleton::dependency_order() const {
  _update_order();
  return _order;
}

void Skeleton::_structure_changed() {
  _order_dirty = true;
  _globals_dirty = true;
  _global_rests_dirty = true;
  bump_scene_epoch();
}

// Rebuilds the order lazily, visiting each bone once. With parents {2, -1, 1}, bone 0 collects the
// chain 0, 2, 1, which is placed reversed as 1, 2, 0; bones 1 and 2 then find themselves placed
// and add nothing. Parent 2 of bone 0 has a higher index, so _parents_first becomes false.
void Skeleton::_update_order() const {
  if (!_order_dirty) return;
  const int n = bone_count();
  _order.clear();
  _order.reserve(n);
  _parents_first = true;
  std::vector<char> placed(n, 0);
  std::vector<int> chain;
  for (int i = 0; i < n; ++i) {
    if (_parents[i] >= i) _parents_first = false;
    // Place the not yet placed ancestors of i, topmost first, then i.
    chain.clear();
    for (int b = i; b >= 0 && !placed[b]; b = _parents[b]) chain.push_back(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      placed[*it] = 1;
      _order.push_back(*it);
    }
  }
  _order_dirty = false;
}

const Xform& Skeleton::bone_rest(int bone) const { return _valid(bone) ? _rests[bone] : IDENTITY; }

const BonePose& Skeleton::bone_rest_pose(int bone) const {
  return _valid(bone) ? _rest_poses[bone] : IDENTITY_POSE;
}

// Changes only the rest; the current pose stays until reset_poses_to_rest copies the split form
// stored here.
void Skeleton::set_bone_rest(int bone, const Xform& rest) {
  if (!_valid(bone)) return;
  _rests[bone] = rest;
  _rest_poses[bone] = BonePose::from_xform(rest);
  _global_rests_dirty = true;
}

const Xform& Skeleton::bone_global_rest(int bone) const {
  if (!_valid(bone)) return IDENTITY;
  _update_global_rests();
  return _global_rests[bone];
}

void Skeleton::_update_global_rests() const {
  if (!_global_rests_dirty) return;
  _update_order();
  _global_rests.resize(_rests.size());
  // Dependency order guarantees that the parent's entry was already recomputed in this loop, even
  // when its index is higher.
  for (int i : _order) {
    int p = _parents[i];
    _global_rests[i] = p < 0 ? _rests[i] : _global_rests[p] * _rests[i];
  }
  _global_rests_dirty = false;
}

// --- poses ---------------------------------------------------------------------------------

const BonePose& Skeleton::bone_pose_parts(int bone) const {
  if (!_valid(bone)) return IDENTITY_POSE;
  return _in_pass ? _work[bone] : _shown[bone];
}

const BonePose& Skeleton::bone_base_pose(int bone) const { return _valid(bone) ? _base[bone] : IDENTITY_POSE; }

// Inside a pass only the working copy changes, so modifier output never reaches the base pose.
// Outside, the base takes the value for the next pass and the shown pose takes it for immediate
// reads.
void Skeleton::set_bone_pose(int bone, const BonePose& pose) {
  if (!_valid(bone)) return;
  if (_in_pass) {
    _work[bone] = pose;
  } else {
    _base[bone] = pose;
    _shown[bone] = pose;
  }
  _pose_changed();
}

void Skeleton::set_bone_pose_position(int bone, const glm::vec3& p) {
  if (!_valid(bone)) return;
  if (_in_pass) {
    _work[bone].position = p;
  } else {
    // Only this component is replaced: the shown rotation and scale keep what the last pass gave
    // them.
    _base[bone].position = p;
    _shown[bone].position = p;
  }
  _pose_changed();
}

void Skeleton::set_bone_pose_rotation(int bone, const glm::quat& q) {
  if (!_valid(bone)) return;
  if (_in_pass) {
    _work[bone].rotation = q;
  } else {
    _base[bone].rotation = q;
    _shown[bone].rotation = q;
  }
  _pose_changed();
}

void Skeleton::set_bone_pose_scale(int bone, const glm::vec3& s) {
  if (!_valid(bone)) return;
  if (_in_pass) {
    _work[bone].scale = s;
  } else {
    _base[bone].scale = s;
    _shown[bone].scale = s;
  }
  _pose_changed();
}

void Skeleton::_update_globals() const {
  if (!_globals_dirty) return;
  _update_order();
  // One cache serves both views, so it is valid only for the pose that was current when it was
  // built.
  const std::vector<BonePose>& view = _in_pass ? _work : _shown;
  _globals.resize(view.size());
  for (int i : _order) {
    int p = _parents[i];
    Xform local = view[i].to_xform();
    _globals[i] = p < 0 ? local : _globals[p] * local;
  }
  _globals_dirty = false;
}

const Xform& Skeleton::bone_global_pose(int bone) const {
  if (!_valid(bone)) return IDENTITY;
  _update_globals();
  return _globals[bone];
}

void Skeleton::set_bone_global_pose(int bone, const Xform& global) {
  if (!_valid(bone)) return;
  int p = _parents[bone];
  // Solves parent * local = global for local. The parent's global comes from the current view, so
  // when setting several bones, write parents before children: a later parent change moves the
  // child again.
  Xform local = p < 0 ? global : bone_global_pose(p).affine_inverse() * global;
  set_bone_pose(bone, BonePose::from_xform(local));
}

void Skeleton::reset_poses_to_rest() {
  if (_in_pass) {
    _work = _rest_poses;
  } else {
    _base = _rest_poses;
    _shown = _rest_poses;
  }
  _pose_changed();
}

// --- modifiers -----------------------------------------------------------------------------

void Skeleton::_modifier_added(SkeletonModifier* m) {
  if (m && m->parent() == this) m->on_added(*this);
}

SkeletonModifier* Skeleton::find_modifier(std::string_view name) const {
  return dynamic_cast<SkeletonModifier*>(find_child(name));
}

std::unique_ptr<SkeletonModifier> Skeleton::remove_modifier(std::string_view name) {
  SkeletonModifier* m = find_modifier(name);
  if (!m) return nullptr;
  std::unique_ptr<Node> owned = remove_child(m);
  if (!owned) return nullptr;
  // Ownership moves from the Node pointer to a modifier pointer for the same object; releasing
  // first prevents a double delete.
  owned.release();
  return std::unique_ptr<SkeletonModifier>(m);
}

bool Skeleton::move_modifier_to_end(std::string_view name) {
  SkeletonModifier* m = find_modifier(name);
  if (!m) return false;
  move_child_to_end(m);
  return true;
}

std::vector<SkeletonModifier*> Skeleton::modifiers() const {
  std::vector<SkeletonModifier*> out;
  for (const auto& c : children()) {
    if (auto* m = dynamic_cast<SkeletonModifier*>(c.get())) out.push_back(m);
  }
  return out;
}

std::vector<std::string> Skeleton::modifier_order() const {
  std::vector<std::string> out;
  for (auto* m : modifiers()) out.push_back(m->name());
  return out;
}

void Skeleton::advance_modifiers(double delta) {
  // A modifier that calls advance_modifiers or force_update from within its own pass gets no
  // nested pass, which would reset the working pose under it.
  if (_in_pass) return;
  NodeHandle self = handle();
  _work = _base;
  _in_pass = true;
  _globals_dirty = true;
  // The modifier list is kept from pass to pass and collected again only after a change of the
  // scene's structure (every change of this skeleton's children is one). A modifier removed
  // during a pass leaves a null in its place (on_child_removed), and its removal changed the
  // structure, so the next pass collects the list again.
  if (_pass_epoch != scene_epoch()) {
    _pass_list.clear();
    for (const auto& c : children()) {
      if (auto* m = dynamic_cast<SkeletonModifier*>(c.get())) _pass_list.push_back(m);
    }
    _pass_epoch = scene_epoch();
  }
  // Looping by index over a list that keeps its length lets a modifier remove itself or others
  // mid-pass. The active flag is read when each turn comes, so an earlier modifier can switch off
  // a later one in the same pass.
  for (std::size_t i = 0; i < _pass_list.size(); ++i) {
    SkeletonModifier* m = _pass_list[i];
    if (m && m->active) m->process_modification(*this, delta);
    // A modifier may destroy the skeleton; the handle then tests false and no member may be
    // touched any more.
    if (!self) return;
  }
  _in_pass = false;
  // Swapping avoids a copy; the old shown pose left in _work is overwritten from the base when the
  // next pass starts.
  _shown.swap(_work);
  _globals_dirty = true;
  ++_passes;
  // Emitted last, once the flag is down and the globals are stale, so listeners read the finished
  // pose and may start another pass.
  updated.emit();
}

void Skeleton::step_modifiers(double delta) {
  if (_mode == UpdateMode::automatic) advance_modifiers(delta);
}

void Skeleton::on_child_removed(Node* child) {
  // Entries are nulled, not erased, because advance_modifiers may be partway through this list and
  // erasing would shift its index.
  for (auto& m : _pass_list) {
    if (m == child) m = nullptr;
  }
}

}  // namespace zel
