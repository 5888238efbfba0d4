/*
 * Turns a model's skeleton, clips and skinned meshes into poses in model space, and measures those
 * poses. Construction copies the rig's rest data, shares the clips and sorts the mesh vertices by
 * the bone that moves them most. Sampling then reads each bone's local rotation and position from
 * the clip or the rest, composes them from parent to child, and runs the optional pose filter
 * last. Lowest-point queries take a finished pose and search a box tree per bone. Track indices
 * and trees are filled in on first use from const methods, so a first query writes to the sampler.
 */
#include "dancer/pose_sampler.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/rig_helpers.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/model_cache.hpp"
#include "engine/math/rotation.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

// --- BoneNames, Pose, MeshPoints -------------------------------------------------------------

BoneNames::BoneNames(std::vector<std::string> names) : _names(std::move(names)) {
  // emplace leaves an existing entry alone, so a duplicated name resolves to its first index.
  for (std::size_t i = 0; i < _names.size(); ++i) _index.emplace(_names[i], int(i));
}

int BoneNames::find(std::string_view bone) const {
  auto it = _index.find(bone);
  return it == _index.end() ? -1 : it->second;
}

Pose::Pose(std::shared_ptr<const BoneNames> bones) : _bones(std::move(bones)) {
  _xforms.resize(_bones ? _bones->size() : 0);
}

const std::vector<std::string>& Pose::names() const {
  // A static empty list, because the method returns a reference that must outlive the call.
  static const std::vector<std::string> none;
  return _bones ? _bones->names() : none;
}

const Xform* Pose::find(std::string_view bone) const {
  int i = index_of(bone);
  return i < 0 ? nullptr : &_xforms[std::size_t(i)];
}

Xform* Pose::find(std::string_view bone) {
  int i = index_of(bone);
  return i < 0 ? nullptr : &_xforms[std::size_t(i)];
}

// A missing bone reads as the identity transform, which looks like a bone at the origin; use find
// where the difference matters.
const Xform& Pose::at(std::string_view bone) const {
  static const Xform identity;
  const Xform* x = find(bone);
  return x ? *x : identity;
}

bool Pose::set(std::string_view bone, const Xform& xform) {
  Xform* x = find(bone);
  if (!x) return false;
  *x = xform;
  return true;
}

// Adds an empty list for a new bone. Entries keep the order of first use, and the sampler's
// _point_bones and _trees are indexed by that position.
std::vector<glm::vec3>& MeshPoints::operator[](const std::string& bone) {
  for (auto& e : _entries)
    if (e.first == bone) return e.second;
  _entries.emplace_back(bone, std::vector<glm::vec3>{});
  return _entries.back().second;
}

const std::vector<glm::vec3>* MeshPoints::find(std::string_view bone) const {
  for (const auto& e : _entries)
    if (e.first == bone) return &e.second;
  return nullptr;
}

// --- ContactBounds ---------------------------------------------------------------------------

ContactBounds ContactBounds::build(std::vector<glm::vec3> pts) {
  // Builds a tree of boxes by halving the longest side until a group is small enough. Points are
  // held by the leaves; an inner node has just its box and two children. No points gives a node
  // without points or children, which leaves a search's limit unchanged.
  ContactBounds node;
  if (pts.empty()) return node;
  glm::vec3 lo = pts[0], hi = pts[0];
  for (const glm::vec3& p : pts) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  node.bounds = Aabb::from_min_max(lo, hi);
  const glm::vec3 size = hi - lo;
  // Points this close together cannot be divided usefully, so they form one leaf even when there
  // are more than LEAF_SIZE.
  constexpr float COINCIDE = 1e-7f;
  if (pts.size() <= LEAF_SIZE || (size.x <= COINCIDE && size.y <= COINCIDE && size.z <= COINCIDE)) {
    node.points = std::move(pts);
    return node;
  }
  int axis = 0;
  if (size.y > size[axis]) axis = 1;
  if (size.z > size[axis]) axis = 2;
  // The split is at the middle of the box, not at the median point: for x from 0 to 4 the centre
  // is 2, and a point at exactly 2 goes right.
  const float centre = lo[axis] + size[axis] * 0.5f;
  std::vector<glm::vec3> left, right;
  for (const glm::vec3& p : pts) (p[axis] < centre ? left : right).push_back(p);
  // Rounding can place the centre on the box's lower face, which leaves one side empty. Recursing
  // would then repeat the same set forever, so the group becomes a leaf.
  if (left.empty() || right.empty()) {
    node.points = std::move(pts);
    return node;
  }
  node.children.push_back(build(std::move(left)));
  node.children.push_back(build(std::move(right)));
  return node;
}

// Returns the smaller of limit and the lowest dot(d, p) + h in this subtree. Example: with d = (0,
// 1, 0), h = 1 and a box whose lowest y is -0.2, nothing inside can be below 0.8, so a limit of
// 0.7 comes back without visiting a point.
float ContactBounds::lowest(const glm::vec3& d, float h, float limit) const {
  // The box's corner lowest along d: its support point in the direction -d.
  const glm::vec3 lo = bounds.position, hi = bounds.end();
  const glm::vec3 corner(d.x > 0.0f ? lo.x : hi.x, d.y > 0.0f ? lo.y : hi.y, d.z > 0.0f ? lo.z : hi.z);
  // The small margin keeps rounding in the corner's height from discarding a box that holds a
  // point right at the limit.
  if (glm::dot(d, corner) + h > limit + 1e-6f) return limit;
  // Each child gets the limit already lowered by the one before it, so later boxes are skipped
  // more often.
  for (const ContactBounds& c : children) limit = c.lowest(d, h, limit);
  for (const glm::vec3& p : points) limit = std::min(limit, glm::dot(d, p) + h);
  return limit;
}

// --- PoseSampler: construction ---------------------------------------------------------------

std::shared_ptr<PoseSampler> PoseSampler::from_model(const Node& root) {
  // The given node may itself be the skeleton, so it is tested before its descendants are
  // searched.
  const Skeleton* skeleton = dynamic_cast<const Skeleton*>(&root);
  if (!skeleton) skeleton = root.find_first<Skeleton>();
  if (!skeleton) {
    console::warn(strf("PoseSampler: modelo sem esqueleto: %s", root.name().c_str()));
    return nullptr;
  }
  std::shared_ptr<PoseSampler> s(new PoseSampler());
  const int n = skeleton->bone_count();
  std::vector<std::string> names;
  for (int b = 0; b < n; ++b) {
    names.push_back(skeleton->bone_name(b));
    s->_parents.push_back(skeleton->bone_parent(b));
    s->_rests.push_back(skeleton->bone_rest(b));
    s->_rest_rotations.push_back(skeleton->bone_rest_pose(b).rotation);
    s->_rest_positions.push_back(skeleton->bone_rest_pose(b).position);
  }
  // pose_into relies on this order to find a parent's global transform ready before its children
  // need it.
  s->_order = skeleton->dependency_order();
  s->_bones = std::make_shared<const BoneNames>(std::move(names));
  s->_root = s->_bones->find(ROOT_BONE);

  s->_points = collect_mesh_points(root);
  // A bone that the meshes name but the skeleton lacks is stored as -1, and the lowest-point
  // queries skip it.
  for (const auto& [bone, pts] : s->_points) s->_point_bones.push_back(s->_bones->find(bone));
  s->_trees.resize(s->_points.size());

  if (const ClipPlayer* player = root.find_first<ClipPlayer>()) {
    for (const std::string& id : player->animation_list()) {
      auto clip = player->get_animation(id);
      if (!clip || s->_clips.count(id)) continue;
      // Tracks stay unresolved until the clip is first sampled, so clips that are never used cost
      // no lookups.
      s->_clips.emplace(id, ClipEntry{clip, {}, false});
      s->_clip_order.push_back(id);
    }
  }
  // Rigs with helper bones get their pose filter from the helper-bone rules; the standard rig
  // has none.
  s->pose_filter = RigHelpers::filter_for(s->_bones->names(), s->_parents, s->_rests);
  return s;
}

std::shared_ptr<PoseSampler> PoseSampler::from_scene(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  if (path.is_relative()) {
    // A relative path must resolve to packaged data; an absolute path is used as it is.
    auto packaged = paths::packaged(path.string());
    if (!packaged) {
      console::warn(strf("PoseSampler: cena fora do projeto: %s", path.string().c_str()));
      return nullptr;
    }
    file = *packaged;
  }
  // Loaded once per process (the model cache keeps the document and its sampled clips); the
  // instance is freed on return, the clips stay shared with the sampler.
  if (!files::exists(file)) {
    console::warn(strf("PoseSampler: cena ausente: %s", path.string().c_str()));
    return nullptr;
  }
  auto resource = ModelCache::shared().get(file);  // says itself why a file does not load
  auto instance = resource ? resource->instantiate() : nullptr;
  return instance ? from_model(*instance) : nullptr;
}

// Assigns each skinned vertex to one bone, the one with the largest weight, and stores it in that
// bone's space. The heights measured later are therefore those of rigidly attached points, not of
// fully blended skinning.
MeshPoints PoseSampler::collect_mesh_points(const Node& root) {
  MeshPoints out;
  std::vector<const MeshInstance3D*> meshes;
  if (auto* self = dynamic_cast<const MeshInstance3D*>(&root)) meshes.push_back(self);
  for (const MeshInstance3D* m : root.find_all<MeshInstance3D>()) meshes.push_back(m);
  for (const MeshInstance3D* mi : meshes) {
    if (!mi->skin || !mi->mesh()) continue;
    const Skin& skin = *mi->skin;
    const Skeleton* skeleton = mi->skeleton();
    std::vector<std::string> bind_names;
    for (const SkinBind& bind : skin.binds) {
      std::string name = bind.name;
      // Binds may identify their bone by index instead of name. One that yields no name keeps an
      // empty entry, so that positions in bind_names still match the bind indices of the vertices.
      if (name.empty() && skeleton && bind.bone >= 0 && bind.bone < skeleton->bone_count())
        name = skeleton->bone_name(bind.bone);
      bind_names.push_back(std::move(name));
    }
    for (const Surface& surface : mi->mesh()->surfaces) {
      if (!surface.skinned()) continue;
      for (std::size_t v = 0; v < surface.positions.size(); ++v) {
        const glm::vec4& w = surface.bone_weights[v];
        int best = 0;
        // The strict comparison lets the earlier slot win a tie: weights (0.4, 0.4, 0.2, 0) choose
        // slot 0.
        for (int k = 1; k < BONES_PER_VERTEX; ++k)
          if (w[k] > w[best]) best = k;
        const std::size_t bind = surface.bone_indices[v][std::size_t(best)];
        if (bind >= bind_names.size() || bind_names[bind].empty()) continue;
        // The bind pose takes the vertex from mesh space to bone space, so a bone's posed global
        // transform alone places it later.
        const glm::vec4 p = skin.binds[bind].pose * glm::vec4(surface.positions[v], 1.0f);
        out[bind_names[bind]].push_back(glm::vec3(p));
      }
    }
  }
  return out;
}

// --- PoseSampler: static queries -------------------------------------------------------------

double PoseSampler::end_bone_length(std::string_view bone) {
  for (const auto& [name, length] : END_BONE_LENGTH)
    if (name == bone) return length;
  return 0.0;
}

double PoseSampler::lowest_point(const Pose& pose, std::string_view bone) {
  const Xform* t = pose.find(bone);
  if (!t) return std::numeric_limits<double>::infinity();
  const double origin = t->origin.y;
  glm::vec3 axis = t->basis[1];
  const float len = glm::length(axis);
  // A collapsed axis has no direction; returning here avoids dividing by zero.
  if (len <= 0.0f) return origin;
  const double tip = origin + end_bone_length(bone) * double(axis.y / len);
  return std::min(origin, tip);
}

// Compares positions over KEY_BONES, skipping bones that either pose lacks, so poses of different
// rigs can be compared. On equal distances the earlier key bone stays the worst one.
PoseComparison PoseSampler::compare(const Pose& a, const Pose& b) {
  PoseComparison c;
  for (std::string_view bone : KEY_BONES) {
    const Xform* ta = a.find(bone);
    const Xform* tb = b.find(bone);
    if (!ta || !tb) continue;
    const double d = glm::length(ta->origin - tb->origin);
    if (d > c.max_delta_m) {
      c.max_delta_m = d;
      c.worst_bone = std::string(bone);
    }
  }
  const Xform* ha = a.find("hips");
  const Xform* hb = b.find("hips");
  // Without hips in both poses the two hips figures keep their defaults, which does not mean that
  // the hips agree.
  if (ha && hb) {
    c.hips_height_delta_m = std::fabs(double(ha->origin.y) - double(hb->origin.y));
    c.hips_angle_deg = rad_to_deg(angle_between(ha->rotation(), hb->rotation()));
  }
  return c;
}

// --- PoseSampler: sampling -------------------------------------------------------------------

double PoseSampler::length(std::string_view clip) const {
  const ClipEntry* e = _entry(clip);
  return e ? e->clip->length : 0.0;
}

std::shared_ptr<const Clip> PoseSampler::clip(std::string_view id) const {
  const ClipEntry* e = _entry(id);
  return e ? e->clip : nullptr;
}

const PoseSampler::ClipEntry* PoseSampler::_entry(std::string_view clip) const {
  auto it = _clips.find(clip);
  return it == _clips.end() ? nullptr : &it->second;
}

// Looks up each bone's rotation and position tracks by name once, so sampling can go by bone
// index. A negative index means that the clip has no such track.
void PoseSampler::_resolve(const ClipEntry& entry) const {
  const std::size_t n = _parents.size();
  const auto& names = _bones->names();
  entry.tracks.resize(n);
  for (std::size_t b = 0; b < n; ++b)
    entry.tracks[b] = {entry.clip->find_bone_track(names[b], TrackType::rotation),
                       entry.clip->find_bone_track(names[b], TrackType::position)};
  entry.resolved = true;
}

double PoseSampler::_clip_time(const ClipEntry* entry, double time) {
  // A looping clip wraps as the clip player wraps it.
  if (entry && entry->clip->loops() && entry->clip->length > 0.0 && (time < 0.0 || time > entry->clip->length))
    return fposmod(time, entry->clip->length);
  return time;
}

// Starts from the rest and replaces rotation and position separately, so a bone with a rotation
// track alone keeps its rest position. The root keeps its rest unless include_root is set. The
// entry must be resolved beforehand, since its tracks are indexed here unchecked.
void PoseSampler::_local(const ClipEntry* entry, std::size_t b, double time, bool include_root, glm::quat& r,
                         glm::vec3& p) const {
  r = _rest_rotations[b];
  p = _rest_positions[b];
  if (entry && (int(b) != _root || include_root)) {
    const auto [rt, pt] = entry->tracks[b];
    if (rt >= 0) r = entry->clip->rotation_at(std::size_t(rt), time);
    if (pt >= 0) p = entry->clip->vec3_at(std::size_t(pt), time);
  }
}

void PoseSampler::pose_into(Pose& out, std::string_view clip, double time, bool include_root) const {
  // A pose already built on this sampler's bone list keeps its storage, so a caller that passes
  // the same pose for each frame avoids reallocating. Another list, even with equal names,
  // replaces the pose.
  if (out.bones() != _bones) out = Pose(_bones);
  // An unknown clip is no error: the entry is null and each bone takes its rest.
  const ClipEntry* entry = _entry(clip);
  if (entry && !entry->resolved) _resolve(*entry);
  time = _clip_time(entry, time);
  // Globals are composed as rotation and translation (poses carry no scale), then written as
  // transforms.
  constexpr std::size_t ON_STACK = 96;
  const std::size_t n = _parents.size();
  glm::quat stack_q[ON_STACK];
  glm::vec3 stack_p[ON_STACK];
  std::vector<glm::quat> heap_q;
  std::vector<glm::vec3> heap_p;
  glm::quat* gq = stack_q;
  glm::vec3* gp = stack_p;
  // Rigs of up to 96 bones compose without heap allocation; a 97th bone switches to the vectors.
  if (n > ON_STACK) {
    heap_q.resize(n);
    heap_p.resize(n);
    gq = heap_q.data();
    gp = heap_p.data();
  }
  for (int bone : _order) {
    const std::size_t b = std::size_t(bone);
    glm::quat r;
    glm::vec3 p;
    _local(entry, b, time, include_root, r, p);
    const int parent = _parents[b];
    if (parent < 0) {
      gq[b] = glm::normalize(r);
      gp[b] = p;
    } else {
      const std::size_t q = std::size_t(parent);
      // Normalising at each bone stops rounding errors from growing along a chain and keeps the
      // matrix made from it a pure rotation.
      gq[b] = glm::normalize(gq[q] * r);
      // The offset turns with the parent before the parent's position is added: a parent at (0, 1,
      // 0) turned 90 degrees about Z puts a child with offset (0, 0.5, 0) at (-0.5, 1, 0).
      gp[b] = gq[q] * p + gp[q];
    }
    out[b] = Xform(glm::mat3_cast(gq[b]), gp[b]);
  }
  // Runs after the loop because it receives the whole pose in global transforms.
  if (pose_filter) pose_filter(out);
}

Pose PoseSampler::pose(std::string_view clip, double time, bool include_root) const {
  Pose out(_bones);
  pose_into(out, clip, time, include_root);
  return out;
}

// Goes through pose_into, so the pose filter applies to the rest as well.
Pose PoseSampler::rest_pose() const {
  Pose out(_bones);
  pose_into(out, std::string_view(), 0.0, false);
  return out;
}

// Transforms relative to each parent, in bone index order. The root stays at its rest, and the
// pose filter is not applied.
std::vector<Xform> PoseSampler::local_pose(std::string_view clip, double time) const {
  const ClipEntry* entry = _entry(clip);
  if (entry && !entry->resolved) _resolve(*entry);
  time = _clip_time(entry, time);
  std::vector<Xform> out;
  for (std::size_t b = 0; b < _parents.size(); ++b) {
    glm::quat r;
    glm::vec3 p;
    _local(entry, b, time, false, r, p);
    out.push_back(Xform::from(r, p));
  }
  return out;
}

// Samples with the root's tracks included, since otherwise the result would be the heading of the
// rest. The angle is the Y part of a YXZ decomposition, in degrees; a rig without the root bone
// gives 0.
double PoseSampler::root_yaw(std::string_view clip, double time) const {
  if (_root < 0) return 0.0;
  Pose p = pose(clip, time, true);
  return rad_to_deg(euler_yxz(p[std::size_t(_root)].rotation()).y);
}

// --- PoseSampler: lowest points --------------------------------------------------------------

const ContactBounds* PoseSampler::_tree(std::size_t e) const {
  // The points do not depend on the pose, so a tree built once serves later poses too.
  if (!_trees[e]) _trees[e] = std::make_unique<ContactBounds>(ContactBounds::build(_points.entries()[e].second));
  return _trees[e].get();
}

namespace {
// The height of a point p of a bone with transform t is d . p + t.origin.y, d being the y
// components of t's basis columns.
inline glm::vec3 up_row(const Xform& t) { return {t.basis[0].y, t.basis[1].y, t.basis[2].y}; }
}  // namespace

// The pose must follow this sampler's bone order, because bones are looked up by index. The best
// height so far is passed to each tree as its limit, which lets whole bones be rejected by their
// outer box.
LowestPoint PoseSampler::mesh_lowest(const Pose& pose) const {
  LowestPoint out;
  float best = std::numeric_limits<float>::infinity();
  // One past the last entry stands for "no bone found"; the result then keeps its defaults.
  std::size_t owner = _points.size();
  for (std::size_t e = 0; e < _points.size(); ++e) {
    const int bone = _point_bones[e];
    if (bone < 0 || std::size_t(bone) >= pose.size() || _points.entries()[e].second.empty()) continue;
    const Xform& t = pose[std::size_t(bone)];
    const float low = _tree(e)->lowest(up_row(t), t.origin.y, best);
    // A tree with nothing lower returns the limit itself, so this strict test keeps the earlier
    // bone on a tie.
    if (low < best) {
      best = low;
      owner = e;
    }
  }
  if (owner < _points.size()) {
    out.y = best;
    out.bone = _points.entries()[owner].first;
  }
  return out;
}

// The same search restricted to the named bones and without tracking the owner. It returns
// infinity when none of them has mesh points in this pose.
double PoseSampler::mesh_lowest_of(const Pose& pose, const std::vector<std::string>& bones) const {
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t e = 0; e < _points.size(); ++e) {
    const int bone = _point_bones[e];
    if (bone < 0 || std::size_t(bone) >= pose.size() || _points.entries()[e].second.empty()) continue;
    if (std::find(bones.begin(), bones.end(), _points.entries()[e].first) == bones.end()) continue;
    const Xform& t = pose[std::size_t(bone)];
    best = _tree(e)->lowest(up_row(t), t.origin.y, best);
  }
  return best;
}

}  // namespace zel
