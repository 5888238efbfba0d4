/*
 * Turns glTF data into a scene tree with skeletons, mesh instances and a clip player. The
 * import_gltf overloads read bytes or a file into GltfData and pass it to build_gltf_scene, which
 * runs one SceneBuilder over it. The builder first decides which nodes are bones and where each
 * skeleton goes, then creates the nodes, then binds skinned meshes, and last bakes the animations.
 * Each step relies on the one before: bones must be known before nodes are made, and track paths
 * need every target already in the tree. Meshes and skins are shared with the data, not copied.
 */
#include "engine/gltf/gltf_import.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

using gltf::ChannelPath;
using gltf::GltfData;
using gltf::NodeData;

namespace {

Xform xform_of(const NodeData& n) { return Xform::from(n.rotation, n.translation, n.scale); }

// Disjoint sets of node indices. find shortens the path as it goes, and unite puts a's set under
// b's representative, so which member represents a set depends on call order and should not be
// relied on.
struct UnionFind {
  std::vector<int> p;
  explicit UnionFind(size_t n) : p(n) { std::iota(p.begin(), p.end(), 0); }
  int find(int x) { return p[size_t(x)] == x ? x : p[size_t(x)] = find(p[size_t(x)]); }
  void unite(int a, int b) { p[size_t(find(a))] = find(b); }
};

// The bones that form one skeleton. The scene tree owns `skeleton`; null means it has not been
// made yet, which is also how a second creation is prevented.
struct BoneGroup {
  std::vector<int> bones;   // node indices in bone order
  int anchor = -1;          // node the skeleton is placed under (-1: the import root)
  Skeleton* skeleton = nullptr;
  std::map<int, Xform> root_offsets;  // root bone -> transform from the anchor to its parent
};

// Builds one scene and is then spent, since run moves the root out. It holds references to the
// data and options, so both must outlive it.
class SceneBuilder {
 public:
  // Every node starts in group -1, meaning not a bone.
  SceneBuilder(const GltfData& d, const GltfImportOptions& o, const ClipLibrary* clips)
      : _d(d), _o(o), _reuse(clips), _group_of(d.nodes.size(), -1) {}

  GltfImportResult run() {
    GltfImportResult res;
    _root = std::make_unique<Node3D>(_o.root_name.empty() ? std::string("Model") : _o.root_name);
    if (Status s = _group_bones(); !s) {
      res.status = s;
      return res;
    }
    _created.assign(_d.nodes.size(), nullptr);
    _children_of(-1, _root.get(), _d.roots);
    // A group is created only when the walk reaches its anchor, so one still without a skeleton
    // was never reached from the scene's roots.
    for (size_t g = 0; g < _groups.size(); ++g)
      if (!_groups[g].skeleton) return fail(res, "esqueleto sem lugar na cena");
    if (Status s = _place_skinned_meshes(); !s) return fail(res, s.error);
    if (!_d.animations.empty()) _build_clips();
    // Mesh names go on the root in document order, one entry per mesh even if no node uses it.
    Json names = Json::array();
    for (const auto& m : _d.meshes) names.push_back(m->name);
    _root->set_meta("importer_meshes", names);
    res.root = std::move(_root);
    res.meshes = _d.meshes;
    return res;
  }

 private:
  static GltfImportResult fail(GltfImportResult& res, const std::string& why) {
    res.root.reset();
    res.status = Status::failure("GltfImport: " + why);
    return std::move(res);
  }

  // Accepts -1, so a parent index can be passed without a check.
  bool is_bone(int n) const { return n >= 0 && _group_of[size_t(n)] >= 0; }

  // Decides which nodes are bones, splits them into skeletons, orders each one's bones and finds
  // its anchor. All later steps read the result through _group_of and _groups.
  Status _group_bones() {
    size_t n = _d.nodes.size();
    std::vector<char> joint(n, 0), below_joint(n, 0);
    // Kept as a member because _children_of needs it later to tell which skinned meshes have
    // joints below them.
    std::vector<char>& above_joint = _above_joint;
    above_joint.assign(n, 0);
    for (const auto& sd : _d.skin_data)
      for (int j : sd.joints) joint[size_t(j)] = 1;
    // A node is above a joint when a joint is among its descendants; below one when among its
    // ancestors. Nodes both above and below joints (between two joints) become bones too.
    for (size_t i = 0; i < n; ++i) {
      if (!joint[i]) continue;
      for (int p = _d.nodes[i].parent; p >= 0; p = _d.nodes[size_t(p)].parent) above_joint[size_t(p)] = 1;
    }
    for (size_t i = 0; i < n; ++i)
      for (int p = _d.nodes[i].parent; p >= 0; p = _d.nodes[size_t(p)].parent)
        if (joint[size_t(p)]) {
          below_joint[i] = 1;
          break;
        }
    std::vector<char> bone(n, 0);
    // In joint hips > spacer > joint chest, the spacer becomes a bone, which keeps the chain
    // unbroken. A plain node above hips with no joint over it stays an ordinary node.
    for (size_t i = 0; i < n; ++i) bone[i] = joint[i] || (above_joint[i] && below_joint[i]);
    UnionFind uf(n);
    for (size_t i = 0; i < n; ++i) {
      int p = _d.nodes[i].parent;
      if (bone[i] && p >= 0 && bone[size_t(p)]) uf.unite(int(i), p);
    }
    // Joints of one skin must share a skeleton even when their branches meet only at a node that
    // is not a bone.
    for (const auto& sd : _d.skin_data)
      for (int j : sd.joints) uf.unite(j, sd.joints[0]);
    // Groups in order of first appearance: skins in order, their joints in order.
    std::map<int, int> group_of_set;
    auto group_for = [&](int node) {
      int r = uf.find(node);
      auto it = group_of_set.find(r);
      if (it != group_of_set.end()) return it->second;
      group_of_set[r] = int(_groups.size());
      _groups.emplace_back();
      return int(_groups.size()) - 1;
    };
    // Bone order comes from the skins: joints as listed, each taken once, then the in-between
    // nodes by node index. The exporter writes its skins of all bones first, so those set the
    // order when its files are read back.
    for (const auto& sd : _d.skin_data)
      for (int j : sd.joints) {
        int g = group_for(j);
        if (_group_of[size_t(j)] < 0) {
          _group_of[size_t(j)] = g;
          _groups[size_t(g)].bones.push_back(j);
        }
      }
    for (size_t i = 0; i < n; ++i)
      if (bone[i] && _group_of[i] < 0) {
        int g = group_for(int(i));
        _group_of[i] = g;
        _groups[size_t(g)].bones.push_back(int(i));
      }
    for (auto& g : _groups) {
      // Parents first: keep the order when it already is, else a stable topological order.
      std::map<int, size_t> pos;
      for (size_t k = 0; k < g.bones.size(); ++k) pos[g.bones[k]] = k;
      bool ordered = true;
      for (size_t k = 0; k < g.bones.size(); ++k) {
        int p = _d.nodes[size_t(g.bones[k])].parent;
        // A bone's parent, if it is a bone, is in the same group, so `pos` has it.
        if (is_bone(p) && pos[p] > k) ordered = false;
      }
      if (!ordered) {
        std::vector<int> out;
        std::set<int> done;
        // Emits the parent before the bone itself. With arm the parent of hand, {hand, arm}
        // becomes {arm, hand}.
        std::function<void(int)> emit = [&](int b) {
          if (done.count(b)) return;
          int p = _d.nodes[size_t(b)].parent;
          if (is_bone(p)) emit(p);
          done.insert(b);
          out.push_back(b);
        };
        for (int b : g.bones) emit(b);
        g.bones = std::move(out);
      }
      // The skeleton goes under the lowest common ancestor of the root bones' parents.
      std::vector<std::vector<int>> chains;
      // One chain per root bone. No chain holds a bone, because a node with a joint both above and
      // below it would have become one.
      for (int b : g.bones) {
        int p = _d.nodes[size_t(b)].parent;
        if (is_bone(p)) continue;
        std::vector<int> chain{-1};  // from the import root down to the parent
        std::vector<int> up;
        for (int q = p; q >= 0; q = _d.nodes[size_t(q)].parent) up.push_back(q);
        chain.insert(chain.end(), up.rbegin(), up.rend());
        chains.push_back(std::move(chain));
      }
      size_t depth = 0;
      // Counts the leading entries all chains share. {-1, 0, 1} and {-1, 0, 2} agree on two, so
      // the anchor is node 0. Every chain starts with -1, so depth is at least 1; a single chain
      // is shared whole, which makes the anchor the bone's own parent.
      while (true) {
        bool same = true;
        for (const auto& c : chains)
          if (c.size() <= depth || c[depth] != chains[0][depth]) same = false;
        if (!same) break;
        ++depth;
      }
      g.anchor = chains[0][depth - 1];
      for (int b : g.bones) {
        int p = _d.nodes[size_t(b)].parent;
        if (is_bone(p)) continue;
        Xform off;
        // Walks upwards, putting each parent's transform on the left. Two unrotated, unscaled
        // nodes moved 1 and 2 along x between anchor and bone give an offset of 3.
        for (int q = p; q >= 0 && q != g.anchor; q = _d.nodes[size_t(q)].parent) off = xform_of(_d.nodes[size_t(q)]) * off;
        g.root_offsets[b] = off;
      }
    }
    return Status::success();
  }

  // Creates the document's children of `parent_index` (already made as `parent`), in order.
  void _children_of(int parent_index, Node3D* parent, const std::vector<int>& kids) {
    for (int c : kids) {
      // Bones get no node. A root bone directly under the anchor triggers its skeleton here, which
      // gives the skeleton that bone's place among its siblings.
      if (is_bone(c)) {
        auto& g = _groups[size_t(_group_of[size_t(c)])];
        if (g.anchor == parent_index && !g.skeleton) _make_skeleton(g, parent);
        continue;
      }
      const NodeData& nd = _d.nodes[size_t(c)];
      // Its children wait too: _place_skinned_meshes creates them. A skinned mesh above a joint
      // has to be made now, since a skeleton will hang below it.
      if (nd.mesh >= 0 && nd.skin >= 0 && !_above_joint[size_t(c)]) continue;  // placed under its skeleton
      Node3D* made = _make_node(c, parent);
      made->set_transform(xform_of(nd));
      _children_of(c, made, nd.children);
    }
    // Catches skeletons whose root bones all lie deeper, under different children of the anchor;
    // they come after the ordinary children.
    for (auto& g : _groups)
      if (g.anchor == parent_index && !g.skeleton) _make_skeleton(g, parent);
  }

  // Leaves the transform to the caller, because a skinned mesh must not receive its node's.
  // Recording the node in _created lets later steps find it by document index.
  Node3D* _make_node(int index, Node3D* parent) {
    const NodeData& nd = _d.nodes[size_t(index)];
    Node3D* made;
    if (nd.mesh >= 0) {
      auto mi = std::make_unique<MeshInstance3D>(nd.name);
      mi->set_mesh(_d.meshes[size_t(nd.mesh)]);
      for (size_t k = 0; k < nd.weights.size(); ++k) mi->set_blend_shape_value(int(k), nd.weights[k]);
      made = parent->add_child(std::move(mi));
    } else {
      made = parent->add_child(std::make_unique<Node3D>(nd.name));
    }
    _created[size_t(index)] = made;
    return made;
  }

  void _make_skeleton(BoneGroup& g, Node3D* parent) {
    // A skin over this skeleton that no mesh uses names it (our exports write one).
    std::string sk_name(Skeleton::DEFAULT_NAME);
    std::set<int> used;
    for (const auto& nd : _d.nodes)
      if (nd.skin >= 0) used.insert(nd.skin);
    // `g` must be an element of _groups, as its address gives the group index. The first unused
    // skin whose first joint lies in this group supplies the name.
    for (size_t s = 0; s < _d.skin_data.size(); ++s)
      if (!used.count(int(s)) && _group_of[size_t(_d.skin_data[s].joints[0])] == int(&g - _groups.data())) {
        sk_name = _d.skin_data[s].name;
        break;
      }
    auto sk = std::make_unique<Skeleton>(sk_name);
    std::map<int, int> bone_of;
    for (int b : g.bones) {
      std::string name = _d.nodes[size_t(b)].name;
      // Binds and track paths refer to bones by name, so repeats get a number: a second "Bone"
      // becomes "Bone2".
      for (int k = 2; sk->find_bone(name) >= 0; ++k) name = _d.nodes[size_t(b)].name + std::to_string(k);
      bone_of[b] = sk->add_bone(name);
    }
    // A second pass, so that both ends of each parent link already have an index.
    for (int b : g.bones) {
      int p = _d.nodes[size_t(b)].parent;
      Xform rest = xform_of(_d.nodes[size_t(b)]);
      if (is_bone(p)) sk->set_bone_parent(bone_of[b], bone_of[p]);
      else rest = g.root_offsets[b] * rest;
      sk->set_bone_rest(bone_of[b], rest);
    }
    sk->reset_poses_to_rest();
    g.skeleton = parent->add_child(std::move(sk));
    // Binding and clip baking look bones up here, so it must be filled before either runs.
    _bone_index.insert(bone_of.begin(), bone_of.end());
    // Nodes hanging below bones (not between joints) are placed under the skeleton at rest.
    for (int b : g.bones) {
      const NodeData& nd = _d.nodes[size_t(b)];
      Xform at = g.skeleton->bone_global_rest(bone_of[b]);
      // A bone node that carries a mesh also gets a mesh instance, since the bone itself cannot
      // draw. It is stored in _created, so weight channels aimed at that node still find it.
      if (nd.mesh >= 0) {
        Node3D* made = _make_node(b, g.skeleton);
        made->set_transform(at);
      }
      for (int c : nd.children) {
        if (is_bone(c) || (_d.nodes[size_t(c)].mesh >= 0 && _d.nodes[size_t(c)].skin >= 0)) continue;
        Node3D* made = _make_node(c, g.skeleton);
        made->set_transform(at * xform_of(_d.nodes[size_t(c)]));
        _children_of(c, made, _d.nodes[size_t(c)].children);
      }
    }
  }

  // Puts each skinned mesh under its skeleton, unless it already exists, and ties its skin to the
  // bones. All skeletons must have been made by now.
  Status _place_skinned_meshes() {
    for (size_t i = 0; i < _d.nodes.size(); ++i) {
      const NodeData& nd = _d.nodes[i];
      if (nd.mesh < 0 || nd.skin < 0 || is_bone(int(i))) continue;
      const auto& sd = _d.skin_data[size_t(nd.skin)];
      auto& g = _groups[size_t(_group_of[size_t(sd.joints[0])])];
      // A skinned mesh above its own joints stays where it is (its skeleton is below it).
      bool in_place = _created[i] != nullptr;
      // The static casts hold because _make_node creates a MeshInstance3D for every node with a
      // mesh, and this loop skips nodes without one.
      auto* mi = in_place ? static_cast<MeshInstance3D*>(_created[i]) : static_cast<MeshInstance3D*>(_make_node(int(i), g.skeleton));
      // The node's own transform does not move a skinned mesh: the joints place it.
      const auto& skin = _d.skins[size_t(nd.skin)];
      // The skin is shared with the data, so this changes it in place. Names are rewritten because
      // a bone may have gained a number. Building again from the same data writes the same values,
      // as grouping and naming depend on the data alone.
      for (size_t k = 0; k < skin->binds.size() && k < sd.joints.size(); ++k) {
        int bone = _bone_index[sd.joints[k]];
        skin->binds[k].bone = bone;
        skin->binds[k].name = g.skeleton->bone_name(bone);
      }
      mi->skin = skin;
      mi->skeleton_path = in_place ? mi->path_to(g.skeleton) : std::string("..");
      // A mesh left in place had its children made by _children_of; making them here as well would
      // duplicate them.
      if (!in_place) _children_of(int(i), mi, nd.children);
    }
    return Status::success();
  }

  void _build_clips() {
    auto* player = _root->add_child(std::make_unique<ClipPlayer>());
    // The player is a child of the root, so ".." makes track paths start at the root, just as
    // _root->path_to writes them.
    player->set_root_node("..");
    // A given library replaces baking altogether. It is copied, so this player gets a library
    // object of its own.
    if (_reuse) {
      player->set_default_library(std::make_shared<ClipLibrary>(*_reuse));
      return;
    }
    auto library = std::make_shared<ClipLibrary>();
    // Zero, negative, infinite and NaN rates all fall back to 30.
    double fps = _o.bake_fps > 0.0 && std::isfinite(_o.bake_fps) ? _o.bake_fps : 30.0;
    for (const auto& ad : _d.animations) {
      auto clip = std::make_shared<Clip>(ad.name, ad.length);
      clip->step = 1.0 / fps;
      std::vector<double> times;
      // 0.51 s at 30 fps is 15.3 frames, so 16 steps with the last clamped to 0.51. The 1e-6
      // absorbs float error: 0.1f * 30 is slightly over 3 and would otherwise round up to 4. A
      // zero length still gives one key at 0.
      int steps = int(std::ceil(double(ad.length) * fps - 1e-6));
      for (int k = 0; k <= steps; ++k) times.push_back(std::min(double(k) / fps, double(ad.length)));
      bool dropped = false;
      for (const auto& ch : ad.channels) {
        Interpolation interp = ch.interp == gltf::ChannelInterp::Step ? Interpolation::nearest : Interpolation::linear;
        if (is_bone(ch.node) && ch.path != ChannelPath::Weights) {
          auto& g = _groups[size_t(_group_of[size_t(ch.node)])];
          std::string path = _root->path_to(g.skeleton) + ":" + g.skeleton->bone_name(_bone_index[ch.node]);
          TrackType type = ch.path == ChannelPath::Rotation ? TrackType::rotation
                           : ch.path == ChannelPath::Scale  ? TrackType::scale
                                                            : TrackType::position;
          auto off = g.root_offsets.find(ch.node);
          const NodeData& nd = _d.nodes[size_t(ch.node)];
          Track& t = clip->track(clip->add_track(type, path));
          t.interpolation = interp;
          // Every channel is sampled on the same frame grid, which turns cubic splines into
          // closely spaced linear keys.
          for (double time : times) {
            auto v = ch.sample(float(time));
            glm::vec4 raw = ch.width == 4 ? glm::vec4(v[0], v[1], v[2], v[3]) : glm::vec4(v[0], v[1], v[2], 0.0f);
            if (off != g.root_offsets.end()) {
              // A root bone below intermediate nodes: its pose includes their transform.
              BonePose pose{nd.translation, nd.rotation, nd.scale};
              if (type == TrackType::rotation) pose.rotation = quat_from_xyzw(raw.x, raw.y, raw.z, raw.w);
              else if (type == TrackType::scale) pose.scale = glm::vec3(raw);
              else pose.position = glm::vec3(raw);
              BonePose moved = BonePose::from_xform(off->second * pose.to_xform());
              raw = type == TrackType::rotation ? glm::vec4(moved.rotation.x, moved.rotation.y, moved.rotation.z, moved.rotation.w)
                    : type == TrackType::scale  ? glm::vec4(moved.scale, 0.0f)
                                                : glm::vec4(moved.position, 0.0f);
            }
            t.append_key(time, raw);
          }
          continue;
        }
        // Null for a bone without a mesh, and the cast then gives null too, so the channel counts
        // as dropped.
        auto* mi = ch.node >= 0 ? dynamic_cast<MeshInstance3D*>(_created[size_t(ch.node)]) : nullptr;
        if (ch.path == ChannelPath::Weights && mi) {
          std::string base = _root->path_to(mi) + ":";
          auto shapes = mi->mesh()->blend_shape_names();
          // Stops at the shorter of the two, so surplus weights in the channel are ignored.
          for (int k = 0; k < ch.width && k < int(shapes.size()); ++k) {
            Track& t = clip->track(clip->add_track(TrackType::blend_shape, base + shapes[size_t(k)]));
            t.interpolation = interp;
            for (double time : times) t.append_key(time, glm::vec4(ch.sample(float(time))[size_t(k)], 0, 0, 0));
          }
          continue;
        }
        dropped = true;
      }
      if (dropped)
        console::warn(strf("GltfImport: animação '%s' anima nós que não são ossos nem malhas; canais ignorados",
                           ad.name.c_str()));
      std::string id = ad.name;
      // Clip ids must be unique within the library: a second "Run" is stored as "Run2".
      for (int k = 2; library->has(id); ++k) id = ad.name + std::to_string(k);
      library->add(id, clip);
    }
    player->set_default_library(library);
  }

  const GltfData& _d;
  const GltfImportOptions& _o;
  // Null means the clips are baked from the document.
  const ClipLibrary* _reuse;
  std::unique_ptr<Node3D> _root;
  std::vector<int> _group_of;
  std::vector<char> _above_joint;
  std::vector<BoneGroup> _groups;
  // One map serves all skeletons, because a node belongs to at most one group.
  std::map<int, int> _bone_index;  // bone node -> bone index in its skeleton
  std::vector<Node3D*> _created;
};

}  // namespace

// Entry point for data that is already read. The same data can be built several times, each call
// giving a new tree over the same meshes and skins.
GltfImportResult build_gltf_scene(const GltfData& data, const GltfImportOptions& options, const ClipLibrary* clips) {
  return SceneBuilder(data, options, clips).run();
}

GltfImportResult import_gltf(const std::vector<uint8_t>& bytes, const GltfImportOptions& options,
                             const std::filesystem::path& base_dir) {
  // This local dies on return, but the scene keeps what it uses, since meshes and skins are held
  // by shared pointers.
  GltfData data;
  gltf::ReadOptions ro;
  ro.base_dir = base_dir;
  if (Status s = gltf::read_gltf(bytes, ro, &data); !s) {
    // On a read error the result carries only the status, prefixed with the importer's name, and
    // no root.
    GltfImportResult res;
    res.status = Status::failure("GltfImport: " + s.error);
    return res;
  }
  return build_gltf_scene(data, options);
}

GltfImportResult import_gltf(const std::filesystem::path& path, const GltfImportOptions& options) {
  GltfData data;
  if (Status s = gltf::read_gltf_file(path, &data); !s) {
    GltfImportResult res;
    res.status = Status::failure(strf("GltfImport: %s: %s", path.string().c_str(), s.error.c_str()));
    return res;
  }
  // Copied so that the caller's options stay as they were. Without a root name the file's stem is
  // used: "props/robot.glb" gives "robot".
  GltfImportOptions o = options;
  if (o.root_name.empty()) o.root_name = path.stem().string();
  return build_gltf_scene(data, o);
}

}  // namespace zel
