// Writing our glTF data as a binary glTF (.glb) through tinygltf's serializer.
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <limits>
#include <sstream>

#include "core/strf.hpp"
#include "engine/gltf/gltf_data.hpp"

namespace zel::gltf {

namespace {

// Turns a GltfData into the bytes of one .glb held in memory. write_glb goes through materials,
// meshes, nodes, skins, animations and the scene in that order, checking indices on the way and
// giving up at the first bad input. A single Writer is shared by the whole run: its helpers append
// raw bytes to one buffer, register views and accessors over them, and return the index that the
// glTF objects store. Those indices are positions in growing vectors, so entries may be appended
// but must not be reordered or removed. tinygltf serializes the finished model at the end.
struct Writer {
  tinygltf::Model m;
  // Needs buffers[0] to exist. The reference must not be kept once the buffers vector is cleared.
  std::vector<unsigned char>& bin() { return m.buffers[0].data; }

  Writer() {
    m.asset.version = "2.0";
    m.asset.generator = "zelvora";
    // Buffer 0 is created up front because view() hard-codes that index.
    m.buffers.emplace_back();
  }

  // Copies bytes to the end of the buffer and returns the new view's index. A target of 0 stands
  // for neither vertex nor index data, as for animation and skin data. The source must not point
  // into bin(), since the insert can reallocate it.
  int view(const void* data, size_t bytes, int target) {
    auto& b = bin();
    while (b.size() % 4) b.push_back(0);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    // Taken after the padding, so a buffer of 6 bytes is first filled to 8 and the view starts at
    // 8. glTF wants accessor data aligned to its component size, and 4 covers the floats and
    // 32-bit indices written here.
    bv.byteOffset = b.size();
    bv.byteLength = bytes;
    bv.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    b.insert(b.end(), p, p + bytes);
    m.bufferViews.push_back(bv);
    return int(m.bufferViews.size()) - 1;
  }

  // A float accessor of `width` components; min/max written when asked (positions, times).
  int floats(const std::vector<float>& v, int width, int type, bool bounds, int target = 0) {
    tinygltf::Accessor a;
    a.bufferView = view(v.data(), v.size() * sizeof(float), target);
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = type;
    // Counts elements, not floats: 12 floats of width 3 give 4. The length of v has to be a
    // multiple of width.
    a.count = v.size() / size_t(width);
    if (bounds) {
      a.minValues.assign(size_t(width), std::numeric_limits<double>::max());
      a.maxValues.assign(size_t(width), std::numeric_limits<double>::lowest());
      for (size_t i = 0; i < v.size(); ++i) {
        // The values are interleaved, so the remainder picks the component: with width 3, index 7
        // is the y of the third element.
        size_t c = i % size_t(width);
        a.minValues[c] = std::min(a.minValues[c], double(v[i]));
        a.maxValues[c] = std::max(a.maxValues[c], double(v[i]));
      }
    }
    m.accessors.push_back(a);
    return int(m.accessors.size()) - 1;
  }

  // Morph-target deltas: an accessor without data when every delta is zero, a sparse one (the
  // indices and values of the moved vertices only) when few vertices move, else a plain one.
  // Corrective shapes move a small part of a body, so most of their deltas are zero.
  int deltas(const std::vector<glm::vec3>& d, bool bounds) {
    std::vector<uint32_t> moved;
    for (size_t i = 0; i < d.size(); ++i)
      if (d[i] != glm::vec3(0.0f)) moved.push_back(uint32_t(i));
    // The halfway mark decides: of 10 vertices, 5 moved give a plain accessor and 4 a sparse one.
    // An empty list also takes the plain path.
    if (moved.size() * 2 >= d.size()) return floats(flat(d), 3, TINYGLTF_TYPE_VEC3, bounds, TINYGLTF_TARGET_ARRAY_BUFFER);
    tinygltf::Accessor a;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = TINYGLTF_TYPE_VEC3;
    a.count = d.size();
    if (bounds) {
      // Starting from zero is right because fewer than half the vertices moved on this path, so at
      // least one delta is zero and belongs within the bounds.
      a.minValues.assign(3, 0.0);
      a.maxValues.assign(3, 0.0);
      for (uint32_t i : moved)
        for (int c = 0; c < 3; ++c) {
          a.minValues[size_t(c)] = std::min(a.minValues[size_t(c)], double(d[i][c]));
          a.maxValues[size_t(c)] = std::max(a.maxValues[size_t(c)], double(d[i][c]));
        }
    }
    // With nothing moved the accessor keeps neither a buffer view nor sparse data, which glTF
    // reads as all zeros.
    if (!moved.empty()) {
      std::vector<float> values;
      values.reserve(moved.size() * 3);
      for (uint32_t i : moved)
        for (int c = 0; c < 3; ++c) values.push_back(d[i][c]);
      a.sparse.isSparse = true;
      a.sparse.count = int(moved.size());
      // The largest index is one less than the count, so 65536 vertices still fit in 16 bits (0 to
      // 65535). The 16-bit copy is used only in that case.
      const bool small = d.size() <= 65536;
      std::vector<uint16_t> short_indices(moved.begin(), moved.end());
      // The indices are in ascending order, as glTF demands of sparse accessors, because moved was
      // filled by a forward scan. The values below follow the same order.
      a.sparse.indices.bufferView = small ? view(short_indices.data(), short_indices.size() * sizeof(uint16_t), 0)
                                          : view(moved.data(), moved.size() * sizeof(uint32_t), 0);
      a.sparse.indices.byteOffset = 0;
      a.sparse.indices.componentType = small ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
      a.sparse.values.bufferView = view(values.data(), values.size() * sizeof(float), 0);
      a.sparse.values.byteOffset = 0;
    }
    m.accessors.push_back(a);
    return int(m.accessors.size()) - 1;
  }

  // Unpacks glm vectors component by component into the plain float list that floats() takes.
  template <class V>
  static std::vector<float> flat(const std::vector<V>& v) {
    std::vector<float> out;
    out.reserve(v.size() * sizeof(V) / sizeof(float));
    for (const auto& x : v)
      for (int c = 0; c < V::length(); ++c) out.push_back(x[c]);
    return out;
  }
};

// Normalizes v, or returns the fallback when its length is nearly zero, infinite or NaN; a NaN
// fails the comparison, so it never reaches the division.
glm::vec3 unit_or(const glm::vec3& v, const glm::vec3& fallback) {
  float len = glm::length(v);
  return len > 1e-12f && std::isfinite(len) ? v / len : fallback;
}

// Fills p with the attributes, indices, morph targets and material of one surface. A failure can
// leave data already appended to w, so the caller has to abandon the whole Writer, as write_glb
// does.
Status add_surface(Writer& w, const Mesh& mesh, const Surface& s, const std::vector<MaterialPtr>& materials,
                   tinygltf::Primitive* p) {
  std::string why;
  if (!s.valid(&why)) return Status::failure(strf("malha '%s' inválida: %s", mesh.name.c_str(), why.c_str()));
  if (s.positions.empty()) return Status::failure(strf("malha '%s' com superfície vazia", mesh.name.c_str()));
  p->mode = TINYGLTF_MODE_TRIANGLES;
  // glTF requires min and max on positions, hence the bounds here and not on the other vertex
  // attributes.
  p->attributes["POSITION"] = w.floats(Writer::flat(s.positions), 3, TINYGLTF_TYPE_VEC3, true, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (!s.normals.empty()) {
    std::vector<glm::vec3> n;
    for (const auto& v : s.normals) n.push_back(unit_or(v, glm::vec3(0, 1, 0)));
    p->attributes["NORMAL"] = w.floats(Writer::flat(n), 3, TINYGLTF_TYPE_VEC3, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  if (!s.tangents.empty() && !s.normals.empty()) {
    std::vector<glm::vec4> t;
    // The w of a glTF tangent is a handedness sign and must be exactly 1 or -1, so other values
    // are reduced to their sign, with zero counted as positive.
    for (const auto& v : s.tangents) t.emplace_back(unit_or(glm::vec3(v), glm::vec3(1, 0, 0)), v.w < 0.0f ? -1.0f : 1.0f);
    p->attributes["TANGENT"] = w.floats(Writer::flat(t), 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  if (!s.uvs.empty())
    p->attributes["TEXCOORD_0"] = w.floats(Writer::flat(s.uvs), 2, TINYGLTF_TYPE_VEC2, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  if (!s.colors.empty()) {
    std::vector<glm::vec4> c;
    for (const auto& v : s.colors) c.push_back(glm::clamp(v, glm::vec4(0.0f), glm::vec4(1.0f)));
    p->attributes["COLOR_0"] = w.floats(Writer::flat(c), 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  if (s.skinned()) {
    std::vector<uint16_t> joints;
    std::vector<float> weights;
    for (size_t i = 0; i < s.bone_indices.size(); ++i) {
      glm::vec4 wt = glm::max(s.bone_weights[i], glm::vec4(0.0f));
      float sum = wt.x + wt.y + wt.z + wt.w;
      // Written as a negation so that a NaN sum is refused as well as a zero one, before the
      // division below. Weights of (2, 1, 1, 0) sum to 4 and become (0.5, 0.25, 0.25, 0).
      if (!(sum > 0.0f)) return Status::failure(strf("malha '%s' com vértice sem peso", mesh.name.c_str()));
      wt /= sum;
      for (int k = 0; k < BONES_PER_VERTEX; ++k) {
        // Unused influences point at joint 0 with no weight.
        joints.push_back(wt[k] > 0.0f ? s.bone_indices[i][size_t(k)] : 0);
        weights.push_back(wt[k]);
      }
    }
    // Built by hand because floats() only makes float accessors, while joint indices are stored as
    // 16-bit integers.
    tinygltf::Accessor a;
    a.bufferView = w.view(joints.data(), joints.size() * sizeof(uint16_t), TINYGLTF_TARGET_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    a.type = TINYGLTF_TYPE_VEC4;
    a.count = s.bone_indices.size();
    w.m.accessors.push_back(a);
    p->attributes["JOINTS_0"] = int(w.m.accessors.size()) - 1;
    p->attributes["WEIGHTS_0"] = w.floats(weights, 4, TINYGLTF_TYPE_VEC4, false, TINYGLTF_TARGET_ARRAY_BUFFER);
  }
  if (!s.indices.empty()) {
    tinygltf::Accessor a;
    a.bufferView = w.view(s.indices.data(), s.indices.size() * sizeof(uint32_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    a.type = TINYGLTF_TYPE_SCALAR;
    a.count = s.indices.size();
    w.m.accessors.push_back(a);
    p->indices = int(w.m.accessors.size()) - 1;
  }
  for (const auto& bs : s.blend_shapes) {
    std::map<std::string, int> target;
    std::vector<glm::vec3> pd = bs.position_deltas;
    // Brings the deltas to one per vertex, as glTF needs a target to match its base attribute;
    // missing ones count as no movement.
    pd.resize(s.positions.size(), glm::vec3(0.0f));
    target["POSITION"] = w.deltas(pd, true);
    // Normal deltas are left out unless there is one per vertex and the surface has base normals
    // for them to offset.
    if (bs.normal_deltas.size() == s.positions.size() && !s.normals.empty())
      target["NORMAL"] = w.deltas(bs.normal_deltas, false);
    p->targets.push_back(std::move(target));
  }
  if (s.material) {
    // Matches by pointer, not by content. The position found is also the glTF index, because
    // write_glb emits one material per entry of the same list in the same order. A material not in
    // the list leaves the primitive without one.
    auto it = std::find(materials.begin(), materials.end(), s.material);
    if (it != materials.end()) p->material = int(it - materials.begin());
  }
  return Status::success();
}

tinygltf::Material material_of(const Material& src) {
  tinygltf::Material mat;
  mat.name = src.name;
  glm::vec4 c = glm::clamp(src.albedo, glm::vec4(0.0f), glm::vec4(1.0f));
  mat.pbrMetallicRoughness.baseColorFactor = {c.r, c.g, c.b, c.a};
  mat.pbrMetallicRoughness.metallicFactor = std::clamp(double(src.metallic), 0.0, 1.0);
  mat.pbrMetallicRoughness.roughnessFactor = std::clamp(double(src.roughness), 0.0, 1.0);
  glm::vec3 e = glm::max(src.emission, glm::vec3(0.0f));
  float energy = std::max(src.emission_energy, 0.0f);
  float peak = std::max({e.r, e.g, e.b});
  // An emission of (4, 2, 0) with energy 1.5 becomes a factor of (1, 0.5, 0) and a strength of 6,
  // so the product is unchanged.
  if (peak > 1.0f) {  // emissiveFactor holds [0, 1]; the rest goes to the strength
    e /= peak;
    energy *= peak;
  }
  mat.emissiveFactor = {e.r, e.g, e.b};
  // A strength of 1 is the default of the extension and black emission has nothing to scale, so
  // neither needs it.
  if (peak > 0.0f && std::abs(energy - 1.0f) > 1e-6f) {
    tinygltf::Value::Object strength;
    strength["emissiveStrength"] = tinygltf::Value(double(energy));
    mat.extensions["KHR_materials_emissive_strength"] = tinygltf::Value(strength);
  }
  mat.doubleSided = src.double_sided;
  mat.alphaMode = src.alpha_mode == AlphaMode::Blend ? "BLEND" : src.alpha_mode == AlphaMode::Mask ? "MASK" : "OPAQUE";
  mat.alphaCutoff = src.alpha_cutoff;
  return mat;
}

}  // namespace

// Clears out first and fills it only after serialization succeeds, so any failure leaves it empty.
Status write_glb(const GltfData& d, std::vector<uint8_t>* out) {
  out->clear();
  Writer w;
  bool emissive_strength = false;
  for (const auto& mat : d.materials) {
    if (!mat) return Status::failure("material vazio");
    w.m.materials.push_back(material_of(*mat));
    emissive_strength |= w.m.materials.back().extensions.count("KHR_materials_emissive_strength") > 0;
  }
  // glTF requires each extension that appears in the file to be listed here.
  if (emissive_strength) w.m.extensionsUsed.push_back("KHR_materials_emissive_strength");

  for (const auto& mesh : d.meshes) {
    if (!mesh) return Status::failure("malha vazia");
    tinygltf::Mesh gm;
    gm.name = mesh->name;
    if (mesh->surfaces.empty()) return Status::failure(strf("malha '%s' sem superfícies", mesh->name.c_str()));
    size_t shapes = mesh->surfaces[0].blend_shapes.size();
    for (const auto& s : mesh->surfaces) {
      // glTF wants the same number of morph targets in all primitives of a mesh, since they share
      // one list of weights.
      if (s.blend_shapes.size() != shapes)
        return Status::failure(strf("malha '%s' com superfícies de formas diferentes", mesh->name.c_str()));
      tinygltf::Primitive p;
      if (Status st = add_surface(w, *mesh, s, d.materials, &p); !st) return st;
      gm.primitives.push_back(std::move(p));
    }
    if (shapes > 0) {
      // Core glTF has no field for morph target names; targetNames in extras is the usual
      // convention. The names come from the first surface, and the default weights start at zero.
      tinygltf::Value::Array names;
      for (const auto& bs : mesh->surfaces[0].blend_shapes) names.emplace_back(bs.name);
      tinygltf::Value::Object extras;
      extras["targetNames"] = tinygltf::Value(names);
      gm.extras = tinygltf::Value(extras);
      gm.weights.assign(shapes, 0.0);
    }
    w.m.meshes.push_back(std::move(gm));
  }

  for (size_t i = 0; i < d.nodes.size(); ++i) {
    const auto& nd = d.nodes[i];
    tinygltf::Node n;
    n.name = nd.name;
    for (int c : nd.children) {
      // Checked against the full input list, so a child may come later than its parent.
      if (c < 0 || size_t(c) >= d.nodes.size()) return Status::failure("nó filho inexistente");
      n.children.push_back(c);
    }
    // Translation, rotation and scale are written only where they differ from the glTF defaults,
    // which readers assume when a field is absent.
    if (nd.translation != glm::vec3(0.0f)) n.translation = {nd.translation.x, nd.translation.y, nd.translation.z};
    glm::quat q = glm::normalize(nd.rotation);
    if (q != glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) n.rotation = {q.x, q.y, q.z, q.w};
    if (nd.scale != glm::vec3(1.0f)) n.scale = {nd.scale.x, nd.scale.y, nd.scale.z};
    if (nd.mesh >= 0) {
      if (size_t(nd.mesh) >= d.meshes.size()) return Status::failure("nó com malha inexistente");
      n.mesh = nd.mesh;
      // Taking the first surface relies on the mesh loop above, which has already refused null
      // meshes and meshes without surfaces.
      size_t shapes = d.meshes[size_t(nd.mesh)]->surfaces[0].blend_shapes.size();
      if (!nd.weights.empty() && nd.weights.size() == shapes)
        for (float v : nd.weights) n.weights.push_back(v);
    }
    if (nd.skin >= 0) {
      if (size_t(nd.skin) >= d.skin_data.size() || nd.mesh < 0) return Status::failure("nó com pele inválida");
      n.skin = nd.skin;
    }
    w.m.nodes.push_back(std::move(n));
  }

  for (const auto& sd : d.skin_data) {
    tinygltf::Skin s;
    s.name = sd.name;
    if (sd.joints.empty() || sd.inverse_binds.size() != sd.joints.size())
      return Status::failure(strf("pele '%s' inválida", sd.name.c_str()));
    for (int j : sd.joints) {
      if (j < 0 || size_t(j) >= d.nodes.size()) return Status::failure(strf("pele '%s' com junta inexistente", sd.name.c_str()));
      s.joints.push_back(j);
    }
    std::vector<float> ibm;
    for (const auto& mtx : sd.inverse_binds) {
      glm::mat4 a = mtx;
      // glm indexes by column first, so these are the first three entries of the bottom row, which
      // must end up as (0, 0, 0, 1).
      a[0][3] = a[1][3] = a[2][3] = 0.0f;  // affine, as glTF requires
      a[3][3] = 1.0f;
      ibm.insert(ibm.end(), glm::value_ptr(a), glm::value_ptr(a) + 16);
    }
    s.inverseBindMatrices = w.floats(ibm, 16, TINYGLTF_TYPE_MAT4, false);
    w.m.skins.push_back(std::move(s));
  }

  for (const auto& ad : d.animations) {
    tinygltf::Animation a;
    a.name = ad.name;
    for (const auto& ch : ad.channels) {
      // A cubic spline stores an in-tangent, a value and an out-tangent per key, so 2 keys of
      // width 3 need 18 values instead of 6.
      if (ch.node < 0 || size_t(ch.node) >= d.nodes.size() || ch.times.empty() || ch.width <= 0 ||
          ch.values.size() != ch.times.size() * size_t(ch.width) * (ch.interp == ChannelInterp::CubicSpline ? 3 : 1))
        return Status::failure(strf("animação '%s' com canal inválido", ad.name.c_str()));
      tinygltf::AnimationSampler smp;
      // glTF requires min and max on the key times, so bounds are requested.
      smp.input = w.floats(ch.times, 1, TINYGLTF_TYPE_SCALAR, true);
      std::vector<float> values = ch.values;
      int type = TINYGLTF_TYPE_VEC3, width = ch.width;
      if (ch.path == ChannelPath::Rotation) {
        type = TINYGLTF_TYPE_VEC4;
        for (size_t k = 0; k + 3 < values.size(); k += 4) {
          // The values hold x, y, z, w while the glm constructor takes w first.
          glm::quat q = glm::normalize(glm::quat(values[k + 3], values[k], values[k + 1], values[k + 2]));
          values[k] = q.x, values[k + 1] = q.y, values[k + 2] = q.z, values[k + 3] = q.w;
        }
      } else if (ch.path == ChannelPath::Weights) {
        // glTF stores morph weights as a flat run of scalars, so 2 keys for 5 shapes make an
        // accessor of 10 elements.
        type = TINYGLTF_TYPE_SCALAR;
        width = 1;
      }
      smp.output = w.floats(values, width, type, false);
      smp.interpolation = ch.interp == ChannelInterp::Step ? "STEP" : ch.interp == ChannelInterp::CubicSpline ? "CUBICSPLINE" : "LINEAR";
      a.samplers.push_back(smp);
      tinygltf::AnimationChannel c;
      // Each channel gets its own sampler, even when several share the same times.
      c.sampler = int(a.samplers.size()) - 1;
      c.target_node = ch.node;
      c.target_path = ch.path == ChannelPath::Translation ? "translation"
                      : ch.path == ChannelPath::Rotation  ? "rotation"
                      : ch.path == ChannelPath::Scale     ? "scale"
                                                          : "weights";
      a.channels.push_back(c);
    }
    // glTF does not allow an animation without channels, so an empty one is dropped without an
    // error.
    if (!a.channels.empty()) w.m.animations.push_back(std::move(a));
  }

  tinygltf::Scene scene;
  scene.name = "Scene";
  for (int r : d.roots) {
    if (r < 0 || size_t(r) >= d.nodes.size()) return Status::failure("raiz inexistente");
    scene.nodes.push_back(r);
  }
  w.m.scenes.push_back(scene);
  w.m.defaultScene = 0;
  // A glTF buffer may not have zero length, so it is removed when nothing was written; bin() must
  // not be called after that. Otherwise it is padded to a multiple of 4, as .glb chunks require.
  if (w.bin().empty()) w.m.buffers.clear();
  else {
    while (w.bin().size() % 4) w.bin().push_back(0);
    w.m.buffers[0].name = "";
  }

  tinygltf::TinyGLTF writer;
  std::ostringstream os;
  // The two flags turn pretty printing off and binary output on.
  if (!writer.WriteGltfSceneToStream(&w.m, os, false, true)) return Status::failure("falha ao serializar o glTF");
  std::string bytes = os.str();
  out->assign(bytes.begin(), bytes.end());
  return Status::success();
}

}  // namespace zel::gltf
