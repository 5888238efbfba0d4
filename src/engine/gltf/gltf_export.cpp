// Our scene tree to glTF data, then to a .glb.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

using gltf::ChannelData;
using gltf::ChannelInterp;
using gltf::ChannelPath;

namespace {

// Builds a GltfData from a scene tree in three passes: _walk lays out the nodes, _skins attaches
// meshes and skins to them, _clips turns tracks into channels. It keeps raw pointers into the
// model, so the model must stay alive and unchanged during run. The gathered data is moved out at
// the end, so each builder serves one run.
class ExportBuilder {
 public:
  // The order is fixed: _skins needs the bone and mesh nodes that _walk records, and _clips needs
  // the rest weights that _skins stores on the nodes. The model node itself is not written, so its
  // own transform is left out and its children become roots. *out is assigned only once all passes
  // succeed.
  Status run(const Node& model, gltf::GltfData* out) {
    for (const auto& c : model.children()) _walk(*c, -1, Xform());
    if (Status s = _skins(); !s) return s;
    for (const ClipPlayer* p : _players)
      if (Status s = _clips(*p); !s) return s;
    *out = std::move(_d);
    return Status::success();
  }

 private:
  // Links the new node both ways: the parent index here, and the child in its parent's list or in
  // the roots. The parent must already have been added, which is why callers go top down.
  int _add_node(const std::string& name, int parent, const Xform& t) {
    gltf::NodeData nd;
    nd.name = name;
    nd.parent = parent;
    BonePose parts = BonePose::from_xform(t);
    nd.translation = parts.position;
    nd.rotation = parts.rotation;
    nd.scale = parts.scale;
    _d.nodes.push_back(nd);
    int idx = int(_d.nodes.size()) - 1;
    if (parent >= 0) _d.nodes[size_t(parent)].children.push_back(idx);
    else _d.roots.push_back(idx);
    return idx;
  }

  // `pre` carries the transform of tree levels that get no glTF node of their own. Skeleton is
  // tested before Node3D so that it takes its own branch and is replaced by its bones.
  void _walk(const Node& n, int parent, const Xform& pre) {
    if (auto* player = dynamic_cast<const ClipPlayer*>(&n)) {
      _players.push_back(player);
      return;
    }
    if (auto* sk = dynamic_cast<const Skeleton*>(&n)) {
      Xform base = pre * sk->transform();
      std::vector<int> nodes(size_t(sk->bone_count()), -1);
      // Bones in dependency order, so every parent's node exists first; node indices then follow
      // the bone order for a parents-first skeleton.
      for (int b : sk->dependency_order()) {
        int bp = sk->bone_parent(b);
        // A root bone hangs from the skeleton's parent node, so its rest takes in the skeleton's
        // placement. With the skeleton at y = 1 and a root rest at y = 0.5, neither rotated nor
        // scaled, the node gets y = 1.5. Other bones are relative to their parent bone and keep
        // their rest as it is.
        nodes[size_t(b)] = _add_node(sk->bone_name(b), bp >= 0 ? nodes[size_t(bp)] : parent,
                                     bp >= 0 ? sk->bone_rest(b) : base * sk->bone_rest(b));
      }
      _bones[sk] = nodes;
      _bases[sk] = base;
      _skeleton_order.push_back(sk);
      // The skeleton's children are siblings of its root bones in the document, so they too need
      // `base` to stay in place.
      for (const auto& c : n.children()) _walk(*c, parent, base);
      return;
    }
    if (auto* n3 = dynamic_cast<const Node3D*>(&n)) {
      int idx = _add_node(n.name(), parent, pre * n3->transform());
      if (auto* mi = dynamic_cast<const MeshInstance3D*>(&n); mi && mi->mesh()) _mesh_nodes.emplace_back(idx, mi);
      _node_of[&n] = idx;
      for (const auto& c : n.children()) _walk(*c, idx, Xform());
      return;
    }
    // A node with no 3D transform is skipped, and its children attach to the nearest written
    // ancestor with `pre` unchanged.
    for (const auto& c : n.children()) _walk(*c, parent, pre);
  }

  // Registers each material once, compared by pointer. Null gives -1 and adds nothing.
  int _material(const MaterialPtr& m) {
    if (!m) return -1;
    auto it = std::find(_d.materials.begin(), _d.materials.end(), m);
    if (it != _d.materials.end()) return int(it - _d.materials.begin());
    _d.materials.push_back(m);
    return int(_d.materials.size()) - 1;
  }

  // The glTF mesh of an instance: the mesh itself, or a copy drawn with the instance's overrides.
  int _mesh(const MeshInstance3D& mi) {
    std::vector<MaterialPtr> active;
    bool overridden = false;
    for (size_t s = 0; s < mi.mesh()->surfaces.size(); ++s) {
      active.push_back(mi.active_material(s));
      // Only an override that really changes a surface's material forces a copy; one equal to the
      // mesh's own does not.
      overridden |= active.back() != mi.mesh()->surfaces[s].material;
      _material(active.back());
    }
    // Mesh and active materials together make the key. If two instances draw one mesh with
    // materials A, B and a third replaces B with C, two glTF meshes result: {A, B} and {A, C}.
    auto key = std::make_pair(mi.mesh().get(), active);
    auto it = _meshes.find(key);
    if (it != _meshes.end()) return it->second;
    MeshPtr m = mi.mesh();
    if (overridden) {
      // The mesh may be shared with other instances in the scene, so the override goes into a
      // copy.
      m = std::make_shared<Mesh>(*mi.mesh());
      for (size_t s = 0; s < m->surfaces.size(); ++s) m->surfaces[s].material = active[s];
    }
    _d.meshes.push_back(m);
    int idx = int(_d.meshes.size()) - 1;
    _meshes[key] = idx;
    return idx;
  }

  // Fills _d.skin_data and _d.skins side by side, so one index serves both. It also sets the mesh
  // and weights of unskinned mesh nodes, so it must run even for a model without skeletons.
  Status _skins() {
    // Each skeleton first gets a skin of all its bones in bone order (no mesh uses it): it keeps
    // the bone order, the bones no mesh is bound to and the skeleton's name through a round trip.
    for (const Skeleton* sk : _skeleton_order) {
      gltf::SkinData sd;
      sd.name = sk->name();
      auto skin = std::make_shared<Skin>();
      for (int b = 0; b < sk->bone_count(); ++b) {
        sd.joints.push_back(_bones[sk][size_t(b)]);
        // The bone's rest in the space of the skeleton's parent node, matching the `base` that
        // _walk put into the root bones; its inverse is the bind matrix.
        Xform global = _bases[sk] * sk->bone_global_rest(b);
        glm::mat4 m(global.basis);
        m[3] = glm::vec4(global.origin, 1.0f);
        sd.inverse_binds.push_back(glm::inverse(m));
        skin->add_named_bind(sk->bone_name(b), sd.inverse_binds.back());
      }
      if (sd.joints.empty()) continue;
      _d.skin_data.push_back(sd);
      _d.skins.push_back(skin);
    }
    for (auto [idx, mi] : _mesh_nodes) {
      // No node is added during this pass, so the reference stays valid while the other arrays
      // grow.
      auto& nd = _d.nodes[size_t(idx)];
      nd.mesh = _mesh(*mi);
      nd.weights = mi->blend_shape_values();
      bool skinned = false;
      for (const auto& s : mi->mesh()->surfaces) skinned |= s.skinned();
      const Skeleton* sk = mi->skeleton();
      if (!skinned) continue;
      // `_bones` holds only skeletons met by _walk, so a mesh bound to a skeleton outside the
      // exported model fails here.
      if (!mi->skin || !sk || !_bones.count(sk))
        return Status::failure(strf("malha '%s' com pesos sem pele ou esqueleto no modelo", mi->name().c_str()));
      // Meshes sharing both skin and skeleton share one glTF skin, named after the first of them.
      // The skeleton belongs in the key because the same binds resolve to different nodes on
      // another one.
      auto it = _skin_of.find({mi->skin.get(), sk});
      if (it != _skin_of.end()) {
        nd.skin = it->second;
        continue;
      }
      gltf::SkinData sd;
      sd.name = mi->name();
      for (const auto& b : mi->skin->binds) {
        // A named bind is resolved by name; the stored index counts only when the name is empty.
        int bone = b.name.empty() ? b.bone : sk->find_bone(b.name);
        if (bone < 0 || bone >= sk->bone_count())
          return Status::failure(strf("pele de '%s' nomeia um osso ausente '%s'", mi->name().c_str(), b.name.c_str()));
        sd.joints.push_back(_bones[sk][size_t(bone)]);
        sd.inverse_binds.push_back(b.pose);
      }
      // Each joint may appear once: joints {4, 5, 4} give a set of 2 against 3 entries and fail.
      std::set<int> distinct(sd.joints.begin(), sd.joints.end());
      if (sd.joints.empty() || distinct.size() != sd.joints.size())
        return Status::failure(strf("pele de '%s' vazia ou com ossos repetidos", mi->name().c_str()));
      // Slots with zero weight may hold any index. With 3 joints, index 3 fails at weight 0.2 but
      // passes at weight 0.
      for (const auto& s : mi->mesh()->surfaces)
        for (size_t v = 0; v < s.bone_indices.size(); ++v)
          for (int k = 0; k < BONES_PER_VERTEX; ++k)
            if (s.bone_weights[v][k] > 0.0f && s.bone_indices[v][size_t(k)] >= sd.joints.size())
              return Status::failure(strf("malha '%s' usa um bind inexistente", mi->name().c_str()));
      _d.skin_data.push_back(sd);
      _d.skins.push_back(std::make_shared<Skin>(*mi->skin));
      nd.skin = int(_d.skin_data.size()) - 1;
      _skin_of[{mi->skin.get(), sk}] = nd.skin;
    }
    return Status::success();
  }

  // Writes one animation per library clip, naming it "library/clip", or just the clip's id when
  // the library name is empty. Tracks that find no bone or blend shape in the model are left out
  // with one warning per clip.
  Status _clips(const ClipPlayer& player) {
    const Node* root = player.root();
    if (!root) return Status::failure(strf("'%s' sem nó raiz", player.name().c_str()));
    for (const auto& lib_name : player.library_names()) {
      auto lib = player.library(lib_name);
      for (const auto& [id, clip] : lib->entries()) {
        gltf::AnimationData ad;
        ad.name = lib_name.empty() ? id : lib_name + "/" + id;
        // A glTF weights channel holds all of a mesh's shape values at each key, so the
        // single-shape tracks are gathered per mesh before any channel is made.
        std::map<int, std::vector<const Track*>> shape_tracks;  // mesh node -> tracks by shape
        bool dropped = false;
        for (const Track& t : clip->tracks()) {
          if (t.key_count() == 0) continue;
          const Node* target = root->get_node(t.node_path());
          if (auto* sk = dynamic_cast<const Skeleton*>(target); sk && t.type() != TrackType::blend_shape && _bones.count(sk)) {
            int bone = sk->find_bone(t.sub_name());
            if (bone < 0) {
              dropped = true;
              continue;
            }
            ad.channels.push_back(_bone_channel(*clip, t, *sk, bone));
            continue;
          }
          auto* mi = dynamic_cast<const MeshInstance3D*>(target);
          if (mi && t.type() == TrackType::blend_shape && _node_of.count(mi) && mi->find_blend_shape(t.sub_name()) >= 0) {
            auto& v = shape_tracks[_node_of[mi]];
            // One slot per shape of the mesh; a slot left null means that shape has no track.
            v.resize(size_t(mi->mesh()->blend_shape_count()), nullptr);
            v[size_t(mi->find_blend_shape(t.sub_name()))] = &t;
            continue;
          }
          dropped = true;
        }
        for (auto& [node, tracks] : shape_tracks) ad.channels.push_back(_weights_channel(*clip, node, tracks));
        if (dropped)
          console::warn(strf("GltfExport: clipe '%s' com trilhas sem alvo no modelo; ignoradas", ad.name.c_str()));
        // times.back() needs at least one key in every channel, which key_times guarantees.
        for (const auto& ch : ad.channels) ad.length = std::max(ad.length, ch.times.back());
        if (!ad.channels.empty()) _d.animations.push_back(std::move(ad));
      }
    }
    return Status::success();
  }

  // Key times of a track, with a closing key at the clip's length so the length survives.
  static std::vector<double> key_times(const Clip& clip, const Track& t) {
    std::vector<double> times;
    for (size_t k = 0; k < t.key_count(); ++k)
      if (t.key_time(k) >= 0.0) times.push_back(t.key_time(k));
    if (times.empty()) times.push_back(0.0);
    if (clip.length > times.back() + 1e-6) times.push_back(clip.length);
    return times;
  }

  // Samples the track at its own key times instead of copying keys, which also yields a value for
  // the closing key. Anything but nearest interpolation is written as linear.
  ChannelData _bone_channel(const Clip& clip, const Track& t, const Skeleton& sk, int bone) {
    ChannelData ch;
    ch.node = _bones[&sk][size_t(bone)];
    ch.interp = t.interpolation == Interpolation::nearest ? ChannelInterp::Step : ChannelInterp::Linear;
    ch.path = t.type() == TrackType::rotation ? ChannelPath::Rotation
              : t.type() == TrackType::scale  ? ChannelPath::Scale
                                              : ChannelPath::Translation;
    ch.width = t.type() == TrackType::rotation ? 4 : 3;
    // A root bone's keys carry the skeleton's own placement, as its rest does.
    const Xform& base = _bases[&sk];
    // Skipped for an identity placement, so the sampled values pass through unaltered.
    bool moved = sk.bone_parent(bone) < 0 && !base.is_equal_approx(Xform());
    for (double time : key_times(clip, t)) {
      ch.times.push_back(float(time));
      if (t.type() == TrackType::rotation) {
        glm::quat q = t.rotation_at(time, clip.length, clip.loops());
        if (moved) q = glm::normalize(base.rotation() * q);
        ch.values.insert(ch.values.end(), {q.x, q.y, q.z, q.w});
      } else {
        glm::vec3 v = t.vec3_at(time, clip.length, clip.loops());
        // With `base` at y = 1 and scale 2, unrotated, a key at y = 0.5 becomes 1 + 2 * 0.5 = 2,
        // and a scale key of 1 becomes 2.
        if (moved && t.type() == TrackType::position) v = base.xform(v);
        if (moved && t.type() == TrackType::scale) v *= base.scale();
        ch.values.insert(ch.values.end(), {v.x, v.y, v.z});
      }
    }
    return ch;
  }

  ChannelData _weights_channel(const Clip& clip, int node, const std::vector<const Track*>& tracks) {
    ChannelData ch;
    ch.node = node;
    ch.path = ChannelPath::Weights;
    ch.width = int(tracks.size());
    // The union of all tracks' key times, sorted by the set. Keys at 0, 1 and at 0, 0.5 in a clip
    // of length 1 give 0, 0.5, 1, so two shapes make 6 values.
    std::set<double> times;
    for (const Track* t : tracks)
      if (t)
        for (double time : key_times(clip, *t)) times.insert(time);
    const auto& rest = _d.nodes[size_t(node)].weights;
    for (double time : times) {
      ch.times.push_back(float(time));
      // Every key needs a value for every shape, so a shape without a track repeats its rest
      // weight, or 0 when the node has none.
      for (size_t k = 0; k < tracks.size(); ++k)
        ch.values.push_back(tracks[k] ? tracks[k]->float_at(time, clip.length, clip.loops()) : (k < rest.size() ? rest[k] : 0.0f));
    }
    return ch;
  }

  gltf::GltfData _d;
  std::map<const Skeleton*, std::vector<int>> _bones;
  std::map<const Skeleton*, Xform> _bases;
  std::map<const Node*, int> _node_of;
  std::vector<std::pair<int, const MeshInstance3D*>> _mesh_nodes;
  std::map<std::pair<const Mesh*, std::vector<MaterialPtr>>, int> _meshes;
  std::map<std::pair<const Skin*, const Skeleton*>, int> _skin_of;
  std::vector<const ClipPlayer*> _players;
  // The maps above are keyed by pointer and iterate in address order; this list keeps tree order,
  // so the skins come out in the same order each time.
  std::vector<const Skeleton*> _skeleton_order;
};

}  // namespace

// Clears *out before anything can fail, so bytes from an earlier call never remain after a failed
// build.
Status export_glb(const Node& model, std::vector<uint8_t>* out) {
  out->clear();
  gltf::GltfData data;
  if (Status s = ExportBuilder().run(model, &data); !s) return Status::failure("GltfExport: " + s.error);
  if (Status s = gltf::write_glb(data, out); !s) return Status::failure("GltfExport: " + s.error);
  return Status::success();
}

// The whole document is built in memory first, so a failed export never touches the file at
// `path`.
Status export_glb(const Node& model, const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  if (Status s = export_glb(model, &bytes); !s) return s;
  return files::write_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zel
