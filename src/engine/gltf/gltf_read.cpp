// Reading a glTF document through tinygltf, then converting it into our mesh, material,
// skin and animation data with every index and byte range checked.
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <limits>
#include <map>
#include <set>

#include "core/files.hpp"
#include "core/strf.hpp"
#include "engine/gltf/gltf_data.hpp"

namespace zel::gltf {

namespace {

// Upper bound on the elements of one accessor: far above any model the game ships, and low
// enough that a forged count cannot make us allocate gigabytes.
constexpr uint64_t MAX_ACCESSOR_ELEMENTS = uint64_t(1) << 24;
// Upper bound on the values read from all the accessors of one document, counted each time an
// accessor is read. An accessor without a buffer view reads as zeros, so without it a small file
// could have one forged accessor read over and over until memory runs out.
constexpr uint64_t MAX_DOCUMENT_VALUES = uint64_t(1) << 26;
// Deepest node hierarchy accepted: the scene tree is built, walked and freed recursively.
constexpr int MAX_NODE_DEPTH = 256;
// Deepest nesting of JSON arrays and objects accepted. tinygltf turns "extras" and "extensions"
// into values recursively, so a document of a few hundred kilobytes of brackets would exhaust the
// stack; a glTF document itself nests about six levels.
constexpr int MAX_JSON_DEPTH = 128;

// ---- file access for external resources, confined to the model's folder ---------------------

struct FsContext {
  std::filesystem::path root;  // canonical; empty: nothing may be read
};

// Weakly canonicalising first resolves ".." and symbolic links, and also works for a path that
// does not exist yet. The comparison then goes component by component, so with root /models/hero
// the path /models/hero2/a.png is refused although its text starts the same. An empty root refuses
// everything, and a path that cannot be resolved counts as outside.
bool inside_root(const FsContext& ctx, const std::string& path, std::filesystem::path* resolved) {
  if (ctx.root.empty()) return false;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  auto r = ctx.root.begin(), pi = p.begin();
  for (; r != ctx.root.end(); ++r, ++pi)
    if (pi == p.end() || *pi != *r) return false;
  if (resolved) *resolved = p;
  return true;
}

// A path outside the root is reported the same way as a file that is not there, and so is a
// directory.
bool fs_exists(const std::string& path, void* user) {
  std::filesystem::path p;
  return inside_root(*static_cast<FsContext*>(user), path, &p) && files::exists(p) && !files::is_dir(p);
}

// Paths are handed back as they came, with no expansion of "~" or environment variables, so what
// inside_root judges is the text tinygltf built.
std::string fs_expand(const std::string& path, void*) { return path; }

// Repeats the root check itself instead of relying on fs_exists having been called first. The
// resolved path p is what gets opened, not the text that was passed in.
bool fs_read(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  std::filesystem::path p;
  if (!inside_root(*static_cast<FsContext*>(user), path, &p)) {
    if (err) *err += strf("arquivo externo fora da pasta do modelo: %s\n", path.c_str());
    return false;
  }
  auto bytes = files::read_bytes(p);
  if (!bytes) {
    if (err) *err += strf("arquivo externo ilegível: %s\n", path.c_str());
    return false;
  }
  *out = std::move(*bytes);
  return true;
}

// Fills the write slot of the callback table. Reading a document has no reason to write, so a call
// ends in an error rather than touching the disk.
bool fs_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "escrita não permitida durante a leitura\n";
  return false;
}

// Images go through the engine's image decoder, straight into 8-bit RGBA.
bool decode_image(tinygltf::Image* image, int index, const unsigned char* bytes, size_t size, std::string* err) {
  if (!bytes || size == 0) {
    if (err) *err += strf("imagem %d vazia\n", index);
    return false;
  }
  std::string why;
  auto img = images::decode(bytes, size, &why, images::Channels::Rgba);
  if (!img) {
    if (err) *err += strf("imagem %d inválida (%s)\n", index, why.c_str());
    return false;
  }
  // These fields are the contract with textures(), which takes an image only when it has 4
  // components, 8 bits and exactly width * height * 4 bytes.
  image->width = img->width;
  image->height = img->height;
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(img->pixels);
  return true;
}

// tinygltf hands images stored in a buffer view over without checking the view against its
// buffer, so those are left for the converter, which checks the range first. Images from a data
// URI or a file arrive here in a buffer of their own.
bool load_image(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
                const unsigned char* bytes, int size, void*) {
  // Returning true without pixels keeps the load going; textures() recognises the image by its
  // bufferView and decodes it through image_from_view().
  if (image->bufferView >= 0) return true;
  // The size arrives as a signed int, so it is tested before the cast: a negative value would
  // become an enormous size_t.
  if (size <= 0) {
    if (err) *err += strf("imagem %d vazia\n", index);
    return false;
  }
  return decode_image(image, index, bytes, size_t(size), err);
}

// ---- accessors ------------------------------------------------------------------------------

int component_size(int type) {
  // Zero means a component type this reader does not handle. read_accessor turns it into an error
  // before any byte is read, which is what lets read_component treat its default case as float.
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

int type_width(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// The bytes are copied out with memcpy because an element may start at an address its type is not
// aligned for. Signed normalised values are clamped since their range is lopsided: the byte -128
// gives -128 / 127 = -1.008, which becomes -1. Double holds each 32-bit integer exactly, so
// indices survive the conversion. The caller must have checked that p has component_size(ctype)
// bytes behind it.
double read_component(const uint8_t* p, int ctype, bool normalized) {
  switch (ctype) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      int8_t v;
      std::memcpy(&v, p, 1);
      return normalized ? std::max(double(v) / 127.0, -1.0) : double(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? double(*p) / 255.0 : double(*p);
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? std::max(double(v) / 32767.0, -1.0) : double(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return normalized ? double(v) / 65535.0 : double(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return normalized ? double(v) / 4294967295.0 : double(v);
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return double(v);
    }
  }
}

// A checked view of `count` elements of `elem_size` bytes, `stride` apart, inside a buffer view.
struct ByteRange {
  const uint8_t* base = nullptr;
  size_t stride = 0;
};

// Nothing is read here: the function proves that the last element ends inside both the view and
// its buffer, then returns a pointer and a stride. The pointer aims into the model's own buffer,
// so it lasts only as long as that buffer is left alone.
Status view_range(const tinygltf::Model& m, int view_index, uint64_t offset, uint64_t count, uint64_t elem_size,
                  uint64_t stride_override, ByteRange* out) {
  if (view_index < 0 || size_t(view_index) >= m.bufferViews.size())
    return Status::failure(strf("bufferView %d inexistente", view_index));
  const auto& bv = m.bufferViews[size_t(view_index)];
  if (bv.buffer < 0 || size_t(bv.buffer) >= m.buffers.size())
    return Status::failure(strf("bufferView %d aponta para o buffer %d inexistente", view_index, bv.buffer));
  const auto& buf = m.buffers[size_t(bv.buffer)];
  uint64_t bv_off = bv.byteOffset, bv_len = bv.byteLength;
  // Written as a subtraction after the first comparison, because bv_off + bv_len could wrap around
  // for huge values and pass.
  if (bv_off > buf.data.size() || bv_len > buf.data.size() - bv_off)
    return Status::failure(strf("bufferView %d sai do buffer", view_index));
  // A caller's override wins, then the view's own byteStride, then tight packing. Float VEC3 data
  // with byteStride 32 steps 32 bytes; with no byteStride it steps 12.
  uint64_t stride = stride_override ? stride_override : (bv.byteStride ? bv.byteStride : elem_size);
  // A stride below the element size would make elements overlap. The upper limit also keeps the
  // product below small: with counts of at most 2^24 it stays under 2^34, far from overflowing 64
  // bits.
  if (stride < elem_size || stride > 252 * 4)
    return Status::failure(strf("bufferView %d com byteStride inválido", view_index));
  if (count > 0) {
    if (offset > bv_len) return Status::failure(strf("accessor fora do bufferView %d", view_index));
    // The last element needs its own bytes but no padding after it. Three 12-byte elements at
    // stride 32 need 32 * 2 + 12 = 76 bytes, not 96, so interleaved data that ends right after its
    // last element is accepted.
    uint64_t need = stride * (count - 1) + elem_size;
    if (need > bv_len - offset) return Status::failure(strf("accessor maior que o bufferView %d", view_index));
  }
  out->base = buf.data.data() + bv_off + offset;
  out->stride = size_t(stride);
  return Status::success();
}

// Reads accessor `index` as doubles, `width` per element (sparse accessors included).
Status read_accessor(const tinygltf::Model& m, int index, std::vector<double>* out, int* width_out,
                     int* ctype_out = nullptr, uint64_t* budget = nullptr) {
  // On failure *out may already be resized or partly filled, while *width_out and *ctype_out are
  // written only on success. Callers return the error at once and do not look at the values.
  if (index < 0 || size_t(index) >= m.accessors.size()) return Status::failure(strf("accessor %d inexistente", index));
  const auto& a = m.accessors[size_t(index)];
  int csize = component_size(a.componentType), width = type_width(a.type);
  if (csize == 0 || width == 0) return Status::failure(strf("accessor %d com tipo inválido", index));
  // Refusing an empty accessor gives the callers a guarantee they use: animations() divides by the
  // number of key times and takes the last one without testing for zero.
  if (a.count == 0 || uint64_t(a.count) > MAX_ACCESSOR_ELEMENTS)
    return Status::failure(strf("accessor %d com contagem inválida", index));
  // Matrices of 1- and 2-byte components have padded columns; no attribute we read uses them.
  if (width > 4 && csize != 4) return Status::failure(strf("accessor %d com matriz não suportada", index));
  uint64_t count = a.count, elem = uint64_t(csize) * uint64_t(width);
  if (budget) {
    // The charge is made before the allocation, so an accessor over the limit costs no memory. One
    // million VEC4 elements take 4,000,000 of the 67,108,864 values. With both factors already
    // bounded, the product cannot overflow.
    if (count * uint64_t(width) > *budget) return Status::failure(strf("accessor %d: documento com dados demais", index));
    *budget -= count * uint64_t(width);
  }
  // The zeros are part of the result, not just a starting value: an accessor without a buffer view
  // keeps them, and sparse entries below overwrite single elements of them.
  out->assign(size_t(count * uint64_t(width)), 0.0);
  if (a.bufferView >= 0) {
    ByteRange r;
    if (Status s = view_range(m, a.bufferView, a.byteOffset, count, elem, 0, &r); !s)
      return Status::failure(strf("accessor %d: %s", index, s.error.c_str()));
    for (uint64_t i = 0; i < count; ++i)
      for (int c = 0; c < width; ++c)
        (*out)[size_t(i * width + c)] = read_component(r.base + i * r.stride + size_t(c * csize), a.componentType,
                                                        a.normalized);
  }
  // Sparse data is applied after the dense values because it replaces whole elements of them. It
  // has two parallel arrays, one of element indices and one of new values.
  if (a.sparse.isSparse) {
    const auto& sp = a.sparse;
    if (sp.count <= 0 || uint64_t(sp.count) > count)
      return Status::failure(strf("accessor %d com esparso inválido", index));
    int isize = component_size(sp.indices.componentType);
    // Only the unsigned types can serve as element indices. The offsets are signed, so negative
    // ones are refused before the casts below could turn them into huge positive numbers.
    if (isize == 0 || sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT || sp.indices.byteOffset < 0 ||
        sp.values.byteOffset < 0)
      return Status::failure(strf("accessor %d com índices esparsos inválidos", index));
    ByteRange ri, rv;
    // The stride override makes both sparse arrays tightly packed, whatever byteStride their
    // buffer views carry.
    if (Status s = view_range(m, sp.indices.bufferView, uint64_t(sp.indices.byteOffset), uint64_t(sp.count),
                              uint64_t(isize), uint64_t(isize), &ri);
        !s)
      return Status::failure(strf("accessor %d: %s", index, s.error.c_str()));
    if (Status s = view_range(m, sp.values.bufferView, uint64_t(sp.values.byteOffset), uint64_t(sp.count), elem,
                              elem, &rv);
        !s)
      return Status::failure(strf("accessor %d: %s", index, s.error.c_str()));
    for (int k = 0; k < sp.count; ++k) {
      double di = read_component(ri.base + size_t(k) * ri.stride, sp.indices.componentType, false);
      // The index is compared while still a double, before it is used to address the output. For a
      // VEC3 accessor, sparse index 5 rewrites out[15] to out[17]. If an index is repeated, the
      // later entry wins.
      if (di < 0 || di >= double(count)) return Status::failure(strf("accessor %d: índice esparso fora do alcance", index));
      uint64_t i = uint64_t(di);
      for (int c = 0; c < width; ++c)
        (*out)[size_t(i * width + c)] =
            read_component(rv.base + size_t(k) * rv.stride + size_t(c * csize), a.componentType, a.normalized);
    }
  }
  // This runs after the sparse step so that replaced values are covered too. Later range tests
  // depend on it: a comparison such as t[k] < t[k - 1] is false for NaN and would let it through.
  for (double v : *out)
    if (!std::isfinite(v)) return Status::failure(strf("accessor %d com valor não finito", index));
  *width_out = width;
  if (ctype_out) *ctype_out = a.componentType;
  return Status::success();
}

// For attributes with one permitted width. `what` only labels the error message, and the elements
// come back flattened, so the count is out->size() / want.
Status read_width(const tinygltf::Model& m, int index, int want, std::vector<double>* out, const char* what,
                  uint64_t* budget = nullptr) {
  int width = 0;
  if (Status s = read_accessor(m, index, out, &width, nullptr, budget); !s) return s;
  if (width != want) return Status::failure(strf("%s: accessor %d com %d componentes (esperado %d)", what, index, width, want));
  return Status::success();
}

// ---- conversion -----------------------------------------------------------------------------

struct Converter {
  tinygltf::Model& m;  // decoded pixels are moved out of it
  // Filled in the order read_gltf() runs the steps. The vectors keep the document's order with one
  // entry per source item, since later steps use the document's indices on them directly; an item
  // that yields nothing must still take its place.
  GltfData& d;

  // Accessor reads share the document's budget of values.
  Status read_accessor(const tinygltf::Model& model, int index, std::vector<double>* out, int* width_out,
                       int* ctype_out = nullptr) {
    // The gltf:: qualifier reaches the free function; the plain name would find this member
    // instead.
    return gltf::read_accessor(model, index, out, width_out, ctype_out, &budget);
  }
  Status read_width(const tinygltf::Model& model, int index, int want, std::vector<double>* out, const char* what) {
    return gltf::read_width(model, index, want, out, what, &budget);
  }

  // Works in passes over all nodes: transforms and references first, then parent links, then
  // depths, then scene roots. Depths and roots both depend on the finished parent links.
  Status nodes() {
    size_t n = m.nodes.size();
    d.nodes.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const auto& src = m.nodes[i];
      NodeData& nd = d.nodes[i];
      // A nameless node is called after its index, such as "node_4", so that skins(), which binds
      // joints by name, has something to bind to.
      nd.name = src.name.empty() ? strf("node_%d", int(i)) : src.name;
      // Mesh and skin indices are settled here, so later code indexes by them after testing only
      // for a negative value.
      if (src.mesh >= 0 && size_t(src.mesh) >= m.meshes.size())
        return Status::failure(strf("nó '%s' aponta para a malha %d inexistente", nd.name.c_str(), src.mesh));
      if (src.skin >= 0 && size_t(src.skin) >= m.skins.size())
        return Status::failure(strf("nó '%s' aponta para a pele %d inexistente", nd.name.c_str(), src.skin));
      nd.mesh = src.mesh < 0 ? -1 : src.mesh;
      nd.skin = src.skin < 0 ? -1 : src.skin;
      // A full matrix takes precedence, and separate translation, rotation and scale values are
      // then ignored. glTF and glm both store matrices column by column, so the 16 numbers are
      // copied straight across.
      if (src.matrix.size() == 16) {
        glm::mat4 mat(1.0f);
        for (int k = 0; k < 16; ++k) glm::value_ptr(mat)[k] = float(src.matrix[size_t(k)]);
        glm::vec3 skew;
        glm::vec4 persp;
        // The decomposition fails for a matrix that cannot be inverted, for example one that
        // flattens an axis to zero. Skew and perspective are computed but dropped, because
        // NodeData keeps only translation, rotation and scale.
        if (!glm::decompose(mat, nd.scale, nd.rotation, nd.translation, skew, persp))
          return Status::failure(strf("nó '%s' com matriz inválida", nd.name.c_str()));
        nd.rotation = glm::normalize(nd.rotation);
      } else {
        if (!src.matrix.empty()) return Status::failure(strf("nó '%s' com matriz inválida", nd.name.c_str()));
        if (src.translation.size() == 3)
          nd.translation = glm::vec3(float(src.translation[0]), float(src.translation[1]), float(src.translation[2]));
        else if (!src.translation.empty())
          return Status::failure(strf("nó '%s' com translação inválida", nd.name.c_str()));
        if (src.rotation.size() == 4) {
          // The file stores x, y, z, w while the glm constructor takes w first, hence index 3 in
          // front.
          glm::quat q(float(src.rotation[3]), float(src.rotation[0]), float(src.rotation[1]), float(src.rotation[2]));
          float len = glm::length(q);
          // Written as a negated "greater than" so that a NaN length fails too. A quaternion of
          // almost zero length has no direction and could not be normalised.
          if (!(len > 1e-6f) || !std::isfinite(len))
            return Status::failure(strf("nó '%s' com rotação inválida", nd.name.c_str()));
          nd.rotation = q / len;
        } else if (!src.rotation.empty()) {
          return Status::failure(strf("nó '%s' com rotação inválida", nd.name.c_str()));
        }
        if (src.scale.size() == 3)
          nd.scale = glm::vec3(float(src.scale[0]), float(src.scale[1]), float(src.scale[2]));
        else if (!src.scale.empty())
          return Status::failure(strf("nó '%s' com escala inválida", nd.name.c_str()));
      }
      // One test covers six numbers: a NaN or infinity in any of them makes the sum non-finite.
      // Finite values so large that their sum overflows float are refused as well.
      if (!std::isfinite(nd.translation.x + nd.translation.y + nd.translation.z + nd.scale.x + nd.scale.y +
                         nd.scale.z))
        return Status::failure(strf("nó '%s' com transformação não finita", nd.name.c_str()));
      // Weights on the node override the mesh's default weights, which are used only when the node
      // has none.
      for (double w : src.weights) nd.weights.push_back(float(w));
      if (nd.weights.empty() && nd.mesh >= 0)
        for (double w : m.meshes[size_t(nd.mesh)].weights) nd.weights.push_back(float(w));
    }
    // Parents: every child named once, and no cycles.
    for (size_t i = 0; i < n; ++i)
      for (int c : m.nodes[i].children) {
        if (c < 0 || size_t(c) >= n) return Status::failure(strf("nó '%s' com filho %d inexistente", d.nodes[i].name.c_str(), c));
        // A parent that is already set means the child was listed twice, even if by the same node.
        // This also excludes a node that lists itself, but not longer loops such as A to B to A,
        // where each node has just one parent; the depth pass catches those.
        if (d.nodes[size_t(c)].parent >= 0 || size_t(c) == i)
          return Status::failure(strf("nó '%s' com mais de um pai", d.nodes[size_t(c)].name.c_str()));
        d.nodes[size_t(c)].parent = int(i);
        d.nodes[i].children.push_back(c);
      }
    // Depths, each node's found once from the nearest ancestor already known.
    std::vector<int> depth(n, 0);
    std::vector<int> path;
    // Depth 0 means not known yet, and a top node has depth 1. For the chain 0, 1, 2 starting at
    // node 2, path becomes {2, 1, 0} and is then numbered backwards: node 0 gets 1, node 1 gets 2,
    // node 2 gets 3. Later nodes stop at the first known ancestor, so the work stays proportional
    // to the node count.
    for (size_t i = 0; i < n; ++i) {
      path.clear();
      int p = int(i);
      // The size limit also ends the walk inside a cycle, where no ancestor is parentless or has a
      // known depth.
      while (p >= 0 && depth[size_t(p)] == 0 && path.size() <= size_t(MAX_NODE_DEPTH)) {
        path.push_back(p);
        p = d.nodes[size_t(p)].parent;
      }
      int above = p < 0 ? 0 : depth[size_t(p)];
      // Path length and known depth are added because either may be fine alone: 200 new nodes
      // below an ancestor at depth 100 give 300 levels.
      if (path.size() > size_t(MAX_NODE_DEPTH) || above + int(path.size()) > MAX_NODE_DEPTH) {
        // The load has already failed here; this walk only picks the message. More than n steps
        // upwards among n nodes means some node was passed twice, which is a cycle.
        size_t steps = 0;
        for (int q = d.nodes[i].parent; q >= 0; q = d.nodes[size_t(q)].parent)
          if (++steps > n) return Status::failure(strf("ciclo na hierarquia em '%s'", d.nodes[i].name.c_str()));
        return Status::failure(strf("hierarquia profunda demais em '%s' (mais de %d níveis)", d.nodes[i].name.c_str(),
                                    MAX_NODE_DEPTH));
      }
      for (size_t k = path.size(); k-- > 0;) depth[size_t(path[k])] = ++above;
    }
    // Scene roots: the default scene, else the first, else every node without a parent.
    int scene = m.defaultScene >= 0 ? m.defaultScene : (m.scenes.empty() ? -1 : 0);
    if (scene >= 0 && size_t(scene) >= m.scenes.size()) return Status::failure("cena padrão inexistente");
    std::set<int> seen;
    if (scene >= 0) {
      // Nodes outside the chosen scene stay in d.nodes, so indices from skins and animations still
      // hold, but they do not become roots.
      for (int r : m.scenes[size_t(scene)].nodes) {
        if (r < 0 || size_t(r) >= n) return Status::failure(strf("cena com nó %d inexistente", r));
        // A root that has a parent, or is listed twice, would appear in the scene tree in two
        // places.
        if (d.nodes[size_t(r)].parent >= 0 || !seen.insert(r).second)
          return Status::failure(strf("cena com raiz inválida '%s'", d.nodes[size_t(r)].name.c_str()));
        d.roots.push_back(r);
      }
    } else {
      for (size_t i = 0; i < n; ++i)
        if (d.nodes[i].parent < 0) d.roots.push_back(int(i));
    }
    return Status::success();
  }

  // Images are turned into one Texture each first, then the document's textures refer to them, so
  // several textures can use one image without decoding it again.
  Status textures() {
    std::vector<TexturePtr> by_image(m.images.size());
    for (size_t i = 0; i < m.images.size(); ++i) {
      tinygltf::Image decoded;
      // A view-backed image that cannot be decoded fails the whole document, unlike an external
      // file that was not found, which is skipped further down.
      if (m.images[i].bufferView >= 0) {
        if (Status st = image_from_view(m.images[i].bufferView, int(i), &decoded); !st) return st;
      }
      tinygltf::Image& img = m.images[i].bufferView >= 0 ? decoded : m.images[i];
      if (img.width <= 0 || img.height <= 0 || img.component != 4 || img.bits != 8 ||
          img.image.size() != size_t(img.width) * size_t(img.height) * 4)
        continue;  // an external image that could not be found: the material draws without it
      Image im;
      im.width = img.width;
      im.height = img.height;
      im.channels = 4;
      im.pixels = std::move(img.image);
      by_image[i] = Texture::from_image(std::move(im));
      // The path is kept only for real files. For a data URI it would be the whole encoded image,
      // so it is left empty.
      by_image[i]->path = img.uri.rfind("data:", 0) == 0 ? std::string() : img.uri;
    }
    for (const auto& t : m.textures) {
      if (t.source >= 0 && size_t(t.source) >= m.images.size()) return Status::failure(strf("textura com imagem %d inexistente", t.source));
      if (t.sampler >= 0 && size_t(t.sampler) >= m.samplers.size()) return Status::failure(strf("textura com amostrador %d inexistente", t.sampler));
      // A null entry is legal and is still pushed below: dropping it would shift the indices that
      // materials use.
      TexturePtr tex = t.source >= 0 ? by_image[size_t(t.source)] : nullptr;
      if (tex && t.sampler >= 0) {
        // Each texture gets its own sampler settings over the shared pixels.
        const auto& s = m.samplers[size_t(t.sampler)];
        // Writing the settings into the shared Texture would change them for other textures of the
        // same image. A texture without a sampler uses the shared object itself.
        auto copy = std::make_shared<Texture>(*tex);
        // Only the horizontal wrap mode is looked at, and anything other than clamping, mirrored
        // repeat included, counts as repeat.
        copy->repeat = s.wrapS != TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
        copy->filter = s.magFilter != TINYGLTF_TEXTURE_FILTER_NEAREST;
        // -1 is tinygltf's mark for an unset filter, which gets mipmaps. The two plain filters are
        // the ones that work without them.
        copy->mipmaps = s.minFilter == -1 || (s.minFilter != TINYGLTF_TEXTURE_FILTER_NEAREST &&
                                              s.minFilter != TINYGLTF_TEXTURE_FILTER_LINEAR);
        tex = copy;
      }
      d.textures.push_back(tex);
    }
    return Status::success();
  }

  // Does the range check that load_image() put off, then decodes. The caller passes only views
  // that are not negative. An empty view is left to decode_image() to refuse.
  Status image_from_view(int view, int index, tinygltf::Image* out) {
    if (size_t(view) >= m.bufferViews.size()) return Status::failure(strf("imagem %d com bufferView %d inexistente", index, view));
    const auto& bv = m.bufferViews[size_t(view)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= m.buffers.size())
      return Status::failure(strf("imagem %d com buffer %d inexistente", index, bv.buffer));
    const auto& buf = m.buffers[size_t(bv.buffer)].data;
    if (bv.byteOffset > buf.size() || bv.byteLength > buf.size() - bv.byteOffset)
      return Status::failure(strf("imagem %d: bufferView %d sai do buffer", index, view));
    // decode_image() ends its messages with a line break, because tinygltf collects them in one
    // log; a Status carries a single message, so the break is removed.
    std::string err;
    if (!decode_image(out, index, buf.data() + bv.byteOffset, bv.byteLength, &err)) {
      while (!err.empty() && err.back() == '\n') err.pop_back();
      return Status::failure(err);
    }
    return Status::success();
  }

  // A negative index means no texture and leaves *out untouched. A valid index may still deliver
  // null, when the image behind it was not found.
  Status texture_ref(int index, TexturePtr* out) {
    if (index < 0) return Status::success();
    if (size_t(index) >= d.textures.size()) return Status::failure(strf("material com textura %d inexistente", index));
    *out = d.textures[size_t(index)];
    return Status::success();
  }

  // Must run after textures(), since the references are looked up in d.textures. An index out of
  // range fails the document rather than leaving the material plain.
  Status materials() {
    for (size_t i = 0; i < m.materials.size(); ++i) {
      const auto& src = m.materials[i];
      auto mat = std::make_shared<Material>();
      mat->name = src.name.empty() ? strf("material_%d", int(i)) : src.name;
      const auto& pbr = src.pbrMetallicRoughness;
      if (pbr.baseColorFactor.size() == 4)
        mat->albedo = glm::vec4(float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                                float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3]));
      mat->metallic = float(pbr.metallicFactor);
      mat->roughness = float(pbr.roughnessFactor);
      if (Status s = texture_ref(pbr.baseColorTexture.index, &mat->albedo_texture); !s) return s;
      if (Status s = texture_ref(pbr.metallicRoughnessTexture.index, &mat->metallic_roughness_texture); !s) return s;
      if (Status s = texture_ref(src.normalTexture.index, &mat->normal_texture); !s) return s;
      mat->normal_scale = float(src.normalTexture.scale);
      if (Status s = texture_ref(src.emissiveTexture.index, &mat->emission_texture); !s) return s;
      if (src.emissiveFactor.size() == 3)
        mat->emission = glm::vec3(float(src.emissiveFactor[0]), float(src.emissiveFactor[1]), float(src.emissiveFactor[2]));
      // The extension is optional, and each level is tested for its kind before it is read, so a
      // malformed one leaves emission_energy at its default.
      auto ext = src.extensions.find("KHR_materials_emissive_strength");
      if (ext != src.extensions.end() && ext->second.IsObject() && ext->second.Has("emissiveStrength") &&
          ext->second.Get("emissiveStrength").IsNumber())
        mat->emission_energy = float(ext->second.Get("emissiveStrength").GetNumberAsDouble());
      mat->double_sided = src.doubleSided;
      // An unknown mode falls back to opaque.
      mat->alpha_mode = src.alphaMode == "BLEND" ? AlphaMode::Blend : src.alphaMode == "MASK" ? AlphaMode::Mask : AlphaMode::Opaque;
      mat->alpha_cutoff = float(src.alphaCutoff);
      d.materials.push_back(mat);
    }
    return Status::success();
  }

  // Material of a primitive; surfaces with vertex colours use a variant that multiplies them in.
  std::map<int, MaterialPtr> colored_variants;
  // Null until a surface with colours but no material needs it, then shared by such surfaces
  // throughout the document.
  MaterialPtr plain_colored;
  // With a negative index and no colours, *out is left as the caller had it.
  Status surface_material(int index, bool has_colors, MaterialPtr* out) {
    if (index < 0) {
      // No material: the default one, showing the vertex colours when there are some.
      if (has_colors) {
        if (!plain_colored) {
          plain_colored = std::make_shared<Material>();
          plain_colored->name = "vertex_color";
          plain_colored->vertex_color_use = true;
        }
        *out = plain_colored;
      }
      return Status::success();
    }
    if (size_t(index) >= d.materials.size()) return Status::failure(strf("primitiva com material %d inexistente", index));
    if (!has_colors) {
      *out = d.materials[size_t(index)];
      return Status::success();
    }
    // The lookup inserts a null entry the first time, which the next line fills. Two coloured
    // surfaces with material 3 therefore share one variant, while uncoloured surfaces keep the
    // unmodified material 3. The variants are reached through the surfaces and are not added to
    // d.materials.
    auto& v = colored_variants[index];
    if (!v) {
      v = d.materials[size_t(index)]->duplicate();
      v->vertex_color_use = true;
    }
    *out = v;
    return Status::success();
  }

  // An entry that is not a string becomes an empty name instead of being skipped, so that position
  // k still belongs to target k. From ["smile", 7, "blink"], target 1 ends up as "morph_1" and
  // "blink" stays on target 2.
  static std::vector<std::string> target_names(const tinygltf::Mesh& mesh) {
    std::vector<std::string> names;
    if (mesh.extras.IsObject() && mesh.extras.Has("targetNames")) {
      const auto& arr = mesh.extras.Get("targetNames");
      if (arr.IsArray())
        for (size_t k = 0; k < arr.ArrayLen(); ++k)
          names.push_back(arr.Get(int(k)).IsString() ? arr.Get(int(k)).Get<std::string>() : std::string());
    }
    return names;
  }

  // Builds one surface. The position count n is fixed first, and each other vertex attribute must
  // match it. Colours must be read before the material is chosen, and the indices are expanded to
  // a plain triangle list before they are stored.
  Status primitive(const tinygltf::Mesh& mesh, const tinygltf::Primitive& p, const std::vector<std::string>& names,
                   Surface* s) {
    int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
      return Status::failure(strf("malha '%s': só triângulos são aceitos", mesh.name.c_str()));
    auto attr = [&](const char* key) {
      auto it = p.attributes.find(key);
      return it == p.attributes.end() ? -1 : it->second;
    };
    // One scratch buffer for almost all the reads below. Each read overwrites it, so its contents
    // have to be copied into the surface before the next one.
    std::vector<double> v;
    int pos = attr("POSITION");
    if (pos < 0) return Status::failure(strf("malha '%s' sem POSITION", mesh.name.c_str()));
    if (Status st = read_width(m, pos, 3, &v, "POSITION"); !st) return st;
    size_t n = v.size() / 3;
    for (size_t i = 0; i < n; ++i) s->positions.emplace_back(float(v[i * 3]), float(v[i * 3 + 1]), float(v[i * 3 + 2]));
    // Leaves the values in v. The count test is what allows the loops after it to run to n without
    // checking v's size.
    auto per_vertex = [&](int acc, int width, const char* what) -> Status {
      if (Status st = read_width(m, acc, width, &v, what); !st) return st;
      if (v.size() / size_t(width) != n) return Status::failure(strf("%s com contagem diferente de POSITION", what));
      return Status::success();
    };
    if (int a = attr("NORMAL"); a >= 0) {
      if (Status st = per_vertex(a, 3, "NORMAL"); !st) return st;
      for (size_t i = 0; i < n; ++i) s->normals.emplace_back(float(v[i * 3]), float(v[i * 3 + 1]), float(v[i * 3 + 2]));
    }
    if (int a = attr("TANGENT"); a >= 0) {
      if (Status st = per_vertex(a, 4, "TANGENT"); !st) return st;
      for (size_t i = 0; i < n; ++i)
        s->tangents.emplace_back(float(v[i * 4]), float(v[i * 4 + 1]), float(v[i * 4 + 2]), float(v[i * 4 + 3]));
    }
    if (int a = attr("TEXCOORD_0"); a >= 0) {
      if (Status st = per_vertex(a, 2, "TEXCOORD_0"); !st) return st;
      for (size_t i = 0; i < n; ++i) s->uvs.emplace_back(float(v[i * 2]), float(v[i * 2 + 1]));
    }
    // Read without a fixed width because colours may have three or four components.
    // Three-component colours get alpha 1.
    if (int a = attr("COLOR_0"); a >= 0) {
      int width = 0;
      if (Status st = read_accessor(m, a, &v, &width); !st) return st;
      if ((width != 3 && width != 4) || v.size() / size_t(width) != n)
        return Status::failure("COLOR_0 inválido");
      for (size_t i = 0; i < n; ++i)
        s->colors.emplace_back(float(v[i * width]), float(v[i * width + 1]), float(v[i * width + 2]),
                               width == 4 ? float(v[i * width + 3]) : 1.0f);
    }
    // Joints and weights: up to two sets, the four heaviest influences kept and renormalised.
    std::vector<std::vector<double>> joints, weights;
    // The second set is considered only after a complete first one, so JOINTS_1 on its own is
    // ignored. Half a pair is an error.
    for (int set = 0; set < 2; ++set) {
      int ja = attr(set == 0 ? "JOINTS_0" : "JOINTS_1"), wa = attr(set == 0 ? "WEIGHTS_0" : "WEIGHTS_1");
      if (ja < 0 && wa < 0) break;
      if (ja < 0 || wa < 0) return Status::failure(strf("malha '%s' com JOINTS sem WEIGHTS", mesh.name.c_str()));
      int ctype = 0, width = 0;
      std::vector<double> jv, wv;
      if (Status st = read_accessor(m, ja, &jv, &width, &ctype); !st) return st;
      // Joint numbers must be unsigned 8- or 16-bit integers, which fit the uint16_t they end up
      // in. A normalised accessor is refused because it would turn joint 5 into the fraction 5 /
      // 255.
      if (width != 4 || jv.size() / 4 != n || (ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                               ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) ||
          m.accessors[size_t(ja)].normalized)
        return Status::failure(strf("malha '%s' com JOINTS inválido", mesh.name.c_str()));
      if (Status st = per_vertex(wa, 4, "WEIGHTS"); !st) return st;
      // Copied rather than moved, and needed because the next per_vertex() call reuses v.
      wv = v;
      joints.push_back(std::move(jv));
      weights.push_back(std::move(wv));
    }
    if (!joints.empty()) {
      for (size_t i = 0; i < n; ++i) {
        std::vector<std::pair<double, int>> inf;
        for (size_t set = 0; set < joints.size(); ++set)
          for (int k = 0; k < 4; ++k) inf.emplace_back(weights[set][i * 4 + size_t(k)], int(joints[set][i * 4 + size_t(k)]));
        // With weights 0.4, 0.3, 0.1, 0.05 in one set and 0.1, 0.05, 0, 0 in the other, the kept
        // ones are 0.4, 0.3, 0.1 and 0.1. Their sum 0.9 then scales them to about 0.444, 0.333,
        // 0.111 and 0.111. The stable sort keeps equal weights in file order, so the result is
        // repeatable.
        if (joints.size() > 1)
          std::stable_sort(inf.begin(), inf.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::array<uint16_t, BONES_PER_VERTEX> bi{};
        glm::vec4 bw(0.0f);
        double sum = 0.0;
        for (int k = 0; k < BONES_PER_VERTEX; ++k) {
          bi[size_t(k)] = uint16_t(inf[size_t(k)].second);
          // A negative weight counts as zero, both in the stored value and in the sum.
          double w = std::max(inf[size_t(k)].first, 0.0);
          bw[k] = float(w);
          sum += w;
        }
        // A single set keeps the weights as the file gives them, apart from the clamp. The test on
        // sum avoids dividing by zero for a vertex without influences.
        if (joints.size() > 1 && sum > 0.0) bw /= float(sum);
        s->bone_indices.push_back(bi);
        s->bone_weights.push_back(bw);
      }
    }
    // Indices.
    std::vector<uint32_t> idx;
    if (p.indices >= 0) {
      int width = 0, ctype = 0;
      if (Status st = read_accessor(m, p.indices, &v, &width, &ctype); !st) return st;
      if (width != 1 || (ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                         ctype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        return Status::failure(strf("malha '%s' com índices inválidos", mesh.name.c_str()));
      for (double x : v) {
        // There is no lower test because the index types accepted above are unsigned.
        if (x >= double(n)) return Status::failure(strf("malha '%s' com índice fora do alcance", mesh.name.c_str()));
        idx.push_back(uint32_t(x));
      }
    } else if (mode != TINYGLTF_MODE_TRIANGLES) {
      // Strips and fans without indices get 0, 1, 2 and so on, so that the expansion below handles
      // both cases. A plain triangle list is left empty, which means the vertices are taken in
      // order.
      for (size_t i = 0; i < n; ++i) idx.push_back(uint32_t(i));
    }
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP || mode == TINYGLTF_MODE_TRIANGLE_FAN) {
      std::vector<uint32_t> list;
      // Strip 0, 1, 2, 3 gives (0, 1, 2) and then (2, 1, 3): the first two corners swap on odd
      // steps, or each second triangle would face the other way. A fan over the same indices gives
      // (0, 1, 2) and (0, 2, 3).
      for (size_t k = 2; k < idx.size(); ++k) {
        if (mode == TINYGLTF_MODE_TRIANGLE_FAN) list.insert(list.end(), {idx[0], idx[k - 1], idx[k]});
        else if (k % 2 == 0) list.insert(list.end(), {idx[k - 2], idx[k - 1], idx[k]});
        else list.insert(list.end(), {idx[k - 1], idx[k - 2], idx[k]});
      }
      idx = std::move(list);
    }
    // For an unindexed surface the vertices themselves are counted, so 7 of them leave an
    // incomplete triangle.
    if ((idx.empty() ? n : idx.size()) % 3 != 0)
      return Status::failure(strf("malha '%s' com triângulos incompletos", mesh.name.c_str()));
    s->indices = std::move(idx);
    // Morph targets.
    for (size_t t = 0; t < p.targets.size(); ++t) {
      BlendShape bs;
      bs.name = t < names.size() && !names[t].empty() ? names[t] : strf("morph_%d", int(t));
      for (const auto& [key, acc] : p.targets[t]) {
        if (key != "POSITION" && key != "NORMAL") continue;  // tangent deltas are not used by our shading
        if (Status st = per_vertex(acc, 3, "alvo de morph"); !st) return st;
        auto& dst = key == "POSITION" ? bs.position_deltas : bs.normal_deltas;
        for (size_t i = 0; i < n; ++i) dst.emplace_back(float(v[i * 3]), float(v[i * 3 + 1]), float(v[i * 3 + 2]));
      }
      // A target with only normal deltas gets zero position deltas, so position_deltas has n
      // entries for each target.
      if (bs.position_deltas.empty()) bs.position_deltas.assign(n, glm::vec3(0.0f));
      s->blend_shapes.push_back(std::move(bs));
    }
    if (Status st = surface_material(p.material, !s->colors.empty(), &s->material); !st) return st;
    std::string why;
    // The last gate before the surface is accepted; its own explanation is passed on with the mesh
    // name.
    if (!s->valid(&why)) return Status::failure(strf("malha '%s' inválida: %s", mesh.name.c_str(), why.c_str()));
    return Status::success();
  }

  // Must follow materials(), as primitives look up their material there. A mesh without primitives
  // is still added, empty, to keep the numbering.
  Status meshes() {
    for (size_t i = 0; i < m.meshes.size(); ++i) {
      const auto& src = m.meshes[i];
      auto mesh = std::make_shared<Mesh>();
      mesh->name = src.name.empty() ? strf("mesh_%d", int(i)) : src.name;
      auto names = target_names(src);
      // Morph weights belong to the mesh as a whole, so its primitives have to agree on the number
      // of targets. The first primitive sets the number.
      size_t targets = src.primitives.empty() ? 0 : src.primitives[0].targets.size();
      for (const auto& p : src.primitives) {
        if (p.targets.size() != targets)
          return Status::failure(strf("malha '%s' com primitivas de alvos diferentes", mesh->name.c_str()));
        Surface s;
        if (Status st = primitive(src, p, names, &s); !st) return st;
        mesh->surfaces.push_back(std::move(s));
      }
      d.meshes.push_back(mesh);
    }
    return Status::success();
  }

  // Needs the names from nodes() and the surfaces from meshes(). Each skin is stored twice at the
  // same index: as a Skin with named binds, and as SkinData with the joint node numbers.
  Status skins() {
    for (size_t i = 0; i < m.skins.size(); ++i) {
      const auto& src = m.skins[i];
      SkinData sd;
      sd.name = src.name.empty() ? strf("skin_%d", int(i)) : src.name;
      if (src.joints.empty()) return Status::failure(strf("pele '%s' sem juntas", sd.name.c_str()));
      std::set<int> seen;
      for (int j : src.joints) {
        if (j < 0 || size_t(j) >= d.nodes.size())
          return Status::failure(strf("pele '%s' nomeia o nó %d inexistente", sd.name.c_str(), j));
        if (!seen.insert(j).second) return Status::failure(strf("pele '%s' com junta repetida", sd.name.c_str()));
        sd.joints.push_back(j);
      }
      // The identity stands in when the file gives no inverse bind matrices.
      sd.inverse_binds.assign(sd.joints.size(), glm::mat4(1.0f));
      if (src.inverseBindMatrices >= 0) {
        std::vector<double> v;
        if (Status st = read_width(m, src.inverseBindMatrices, 16, &v, "inverseBindMatrices"); !st) return st;
        // Surplus matrices are accepted and ignored; too few are an error because the copy below
        // reads 16 values for each joint.
        if (v.size() / 16 < sd.joints.size())
          return Status::failure(strf("pele '%s' com matrizes de bind insuficientes", sd.name.c_str()));
        for (size_t j = 0; j < sd.joints.size(); ++j)
          for (int k = 0; k < 16; ++k) glm::value_ptr(sd.inverse_binds[j])[k] = float(v[j * 16 + size_t(k)]);
      }
      auto skin = std::make_shared<Skin>();
      for (size_t j = 0; j < sd.joints.size(); ++j) skin->add_named_bind(d.nodes[size_t(sd.joints[j])].name, sd.inverse_binds[j]);
      d.skins.push_back(skin);
      d.skin_data.push_back(std::move(sd));
    }
    // A skinned mesh must not name joints beyond its skin.
    for (const auto& nd : d.nodes) {
      if (nd.mesh < 0 || nd.skin < 0) continue;
      size_t joints = d.skin_data[size_t(nd.skin)].joints.size();
      // Tested per node, since one mesh can be used with different skins. An unused slot may hold
      // any number: with 20 joints, index 31 at weight 0 passes, but at weight 0.1 it fails. The
      // pointer difference gives the vertex number that pairs an index entry with its weights.
      for (const auto& s : d.meshes[size_t(nd.mesh)]->surfaces)
        for (const auto& bi : s.bone_indices)
          for (size_t k = 0; k < bi.size(); ++k)
            if (bi[k] >= joints && s.bone_weights[&bi - s.bone_indices.data()][int(k)] > 0.0f)
              return Status::failure(strf("malha '%s' usa junta fora da pele", nd.name.c_str()));
    }
    return Status::success();
  }

  // Flattens each channel together with its sampler into one ChannelData, in the layout that
  // ChannelData::sample() expects. Channels with an unknown target path are skipped, and an
  // animation left with none is still added.
  Status animations() {
    for (size_t i = 0; i < m.animations.size(); ++i) {
      const auto& src = m.animations[i];
      AnimationData ad;
      ad.name = src.name.empty() ? strf("animation_%d", int(i)) : src.name;
      for (const auto& ch : src.channels) {
        if (ch.target_node < 0) continue;  // animates something other than a node
        if (size_t(ch.target_node) >= d.nodes.size())
          return Status::failure(strf("animação '%s' com nó %d inexistente", ad.name.c_str(), ch.target_node));
        if (ch.sampler < 0 || size_t(ch.sampler) >= src.samplers.size())
          return Status::failure(strf("animação '%s' com amostrador inexistente", ad.name.c_str()));
        const auto& smp = src.samplers[size_t(ch.sampler)];
        ChannelData cd;
        cd.node = ch.target_node;
        if (ch.target_path == "translation") cd.path = ChannelPath::Translation, cd.width = 3;
        else if (ch.target_path == "rotation") cd.path = ChannelPath::Rotation, cd.width = 4;
        else if (ch.target_path == "scale") cd.path = ChannelPath::Scale, cd.width = 3;
        else if (ch.target_path == "weights") cd.path = ChannelPath::Weights, cd.width = 0;
        else continue;
        if (smp.interpolation == "STEP") cd.interp = ChannelInterp::Step;
        else if (smp.interpolation == "CUBICSPLINE") cd.interp = ChannelInterp::CubicSpline;
        else cd.interp = ChannelInterp::Linear;
        std::vector<double> t, v;
        if (Status st = read_width(m, smp.input, 1, &t, "entrada de animação"); !st) return st;
        // Equal neighbouring times are allowed and make a jump; falling times are not, because
        // sample() searches the list by bisection.
        for (size_t k = 0; k < t.size(); ++k)
          if (t[k] < 0.0 || (k > 0 && t[k] < t[k - 1]))
            return Status::failure(strf("animação '%s' com tempos fora de ordem", ad.name.c_str()));
        int width = 0;
        if (Status st = read_accessor(m, smp.output, &v, &width); !st) return st;
        // A cubic key stores three values in a row: incoming tangent, the value itself, outgoing
        // tangent.
        size_t per_key = cd.interp == ChannelInterp::CubicSpline ? 3 : 1;
        // The number of weights per key is worked out from the data. With 10 keys, 30 linear
        // outputs give 3 weights per key, and a cubic channel needs 90 outputs for the same 3. A
        // remainder means the two accessors do not belong together.
        if (cd.path == ChannelPath::Weights) {
          if (width != 1 || v.size() % (t.size() * per_key) != 0)
            return Status::failure(strf("animação '%s' com pesos inválidos", ad.name.c_str()));
          cd.width = int(v.size() / (t.size() * per_key));
        } else if (width != cd.width || v.size() / size_t(width) != t.size() * per_key) {
          return Status::failure(strf("animação '%s' com saída inválida", ad.name.c_str()));
        }
        for (double x : t) cd.times.push_back(float(x));
        for (double x : v) cd.values.push_back(float(x));
        // The animation lasts until its latest key in any kept channel. The list cannot be empty
        // here, since read_accessor() refuses a count of zero.
        ad.length = std::max(ad.length, cd.times.back());
        ad.channels.push_back(std::move(cd));
      }
      d.animations.push_back(std::move(ad));
    }
    return Status::success();
  }

  // What is left for the whole document, lowered by each read made through the two members above.
  // read_gltf() initialises this struct by position, so the order of the data members matters, and
  // this one is left to its default.
  uint64_t budget = MAX_DOCUMENT_VALUES;
};

// The binary chunk of a .glb must lie inside the length its header declares. tinygltf's own
// check forgets the chunk's 8-byte header, which would let a buffer read past the file's end.
Status check_glb_chunks(const std::vector<uint8_t>& bytes) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return uint64_t(v);
  };
  // 20 bytes are the file header of 12 and the first chunk's header of 8. With fewer, the length
  // fields read below would lie outside the data.
  if (bytes.size() < 20) return Status::failure("glb truncado");
  // The smaller of declared and real length is the limit, so neither a false header nor a cut-off
  // file stretches it.
  uint64_t length = std::min<uint64_t>(u32(8), bytes.size());
  // With 100 bytes of JSON the binary chunk's header starts at 120 and its data at 128. The sums
  // are 64-bit, so lengths near the 32-bit maximum do not wrap.
  uint64_t bin_at = 20 + u32(12);
  if (bin_at + 8 > length) return Status::success();  // no binary chunk: tinygltf checks the rest
  if (bin_at + 8 + u32(bin_at) > length) return Status::failure("bloco binário do glb maior que o arquivo");
  return Status::success();
}

// A flat scan without recursion, run before the parser sees the text. It only measures nesting and
// leaves malformed JSON to tinygltf. Brackets inside strings do not count, and a backslash skips
// the next character, so an escaped quote does not end the string.
Status check_json_depth(const uint8_t* text, size_t size) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (size_t i = 0; i < size; ++i) {
    char c = char(text[i]);
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return Status::failure(strf("JSON aninhado demais (mais de %d níveis)", MAX_JSON_DEPTH));
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return Status::success();
}

Status load_model(const std::vector<uint8_t>& bytes, const ReadOptions& options, tinygltf::Model* model) {
  if (bytes.empty()) return Status::failure("arquivo vazio");
  // tinygltf takes the size as an unsigned int, and a larger one would be cut short by the casts
  // below.
  if (bytes.size() > size_t(std::numeric_limits<uint32_t>::max())) return Status::failure("arquivo grande demais");
  FsContext ctx;
  // If no folder is given, or it cannot be resolved, the root stays empty and external files are
  // refused, while data inside the document still loads.
  if (!options.base_dir.empty()) {
    std::error_code ec;
    ctx.root = std::filesystem::weakly_canonical(options.base_dir, ec);
    if (ec) ctx.root.clear();
  }
  tinygltf::TinyGLTF loader;
  // The loader keeps a pointer to ctx, so ctx must live until loading is done; both are locals of
  // this function.
  loader.SetFsCallbacks({&fs_exists, &fs_expand, &fs_read, &fs_write, &ctx});
  loader.SetImageLoader(&load_image, nullptr);
  std::string err, warn;
  std::string base = ctx.root.empty() ? std::string() : ctx.root.string();
  bool ok;
  // The kind is decided by the leading bytes, not by a file name, which the caller may not have.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    if (Status s = check_glb_chunks(bytes); !s) return s;
    uint32_t json_len;
    std::memcpy(&json_len, bytes.data() + 12, 4);
    // The declared JSON length may exceed what is there, so it is cut to the bytes after the
    // headers. check_glb_chunks() has to come first: it ensures at least 20 bytes, without which
    // the subtraction would wrap.
    if (Status s = check_json_depth(bytes.data() + 20, std::min<size_t>(json_len, bytes.size() - 20)); !s) return s;
    ok = loader.LoadBinaryFromMemory(model, &err, &warn, bytes.data(), unsigned(bytes.size()), base);
  } else {
    if (Status s = check_json_depth(bytes.data(), bytes.size()); !s) return s;
    ok = loader.LoadASCIIFromString(model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                    unsigned(bytes.size()), base);
  }
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return Status::failure(err.empty() ? std::string("documento glTF inválido") : err);
  }
  return Status::success();
}

}  // namespace

// Equals translation * rotation * scale: scaling the columns of the rotation applies the scale
// first. With no rotation, scale (2, 1, 1) and translation (5, 0, 0), the point (1, 0, 0) lands on
// (7, 0, 0).
glm::mat4 NodeData::local_matrix() const {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

// Expects rising times and a values array of the size animations() has checked. Returns `width`
// numbers, or zeros when there are no keys.
std::vector<float> ChannelData::sample(float t) const {
  size_t w = size_t(width), keys = times.size();
  std::vector<float> out(w, 0.0f);
  if (keys == 0 || w == 0) return out;
  bool cubic = interp == ChannelInterp::CubicSpline;
  // For cubic data the middle of each key's three entries is the value. With w = 3, key 2 starts
  // at (2 * 3 + 1) * 3 = 21, against 6 for the other kinds.
  auto value = [&](size_t k) { return values.data() + (cubic ? (k * 3 + 1) * w : k * w); };
  // Each exit that has data goes through here, so rotations come back with unit length whichever
  // way they were blended. One too short to normalise becomes the identity.
  auto finish = [&]() {
    if (path == ChannelPath::Rotation) {
      glm::quat q(out[3], out[0], out[1], out[2]);
      float len = glm::length(q);
      if (len > 1e-8f) q /= len;
      else q = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
      out = {q.x, q.y, q.z, q.w};
    }
    return out;
  };
  // Times outside the keys hold the nearest end value. Together with the next test this leaves t
  // strictly between the first and last key, so k + 1 below is a valid key.
  if (t <= times.front() || keys == 1) {
    std::copy(value(0), value(0) + w, out.begin());
    return finish();
  }
  if (t >= times.back()) {
    std::copy(value(keys - 1), value(keys - 1) + w, out.begin());
    return finish();
  }
  // Finds the last key at or before t. For times 0, 1, 1, 2 and t = 1 the first later key is
  // number 3, so k is 2: at a jump the second of the equal keys applies.
  size_t k = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
  float t0 = times[k], t1 = times[k + 1], dt = t1 - t0;
  float u = dt > 0.0f ? (t - t0) / dt : 0.0f;
  const float* a = value(k);
  const float* b = value(k + 1);
  if (interp == ChannelInterp::Step) {
    std::copy(a, a + w, out.begin());
  } else if (cubic) {
    // The segment leaves key k by its outgoing tangent, the third entry, and enters key k + 1 by
    // its incoming tangent, the first.
    const float* out_tan = values.data() + (k * 3 + 2) * w;
    const float* in_tan = values.data() + ((k + 1) * 3) * w;
    float u2 = u * u, u3 = u2 * u;
    // Cubic Hermite weights. Halfway, at u = 0.5, they are 0.5, 0.125, 0.5 and -0.125; at the ends
    // only the key's own value remains.
    float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    // Tangents are changes per second, so they are multiplied by the length of the segment. Cubic
    // rotations are blended component by component here, and finish() restores their unit length.
    for (size_t c = 0; c < w; ++c) out[c] = h00 * a[c] + h10 * dt * out_tan[c] + h01 * b[c] + h11 * dt * in_tan[c];
  } else if (path == ChannelPath::Rotation) {
    glm::quat qa(a[3], a[0], a[1], a[2]), qb(b[3], b[0], b[1], b[2]);
    glm::quat q = glm::slerp(glm::normalize(qa), glm::normalize(qb), u);  // takes the short way round
    out = {q.x, q.y, q.z, q.w};
  } else {
    for (size_t c = 0; c < w; ++c) out[c] = a[c] + (b[c] - a[c]) * u;
  }
  return finish();
}

Status read_gltf(const std::vector<uint8_t>& bytes, const ReadOptions& options, GltfData* out) {
  *out = GltfData{};
  tinygltf::Model model;
  if (Status s = load_model(bytes, options, &model); !s) return s;
  // The result is built in a local and moved out at the end, so a failure at any step leaves *out
  // empty rather than half filled.
  GltfData d;
  Converter c{model, d, {}, {}};
  // The order is a dependency chain: materials look up textures, meshes look up materials, and
  // skins and animations need the nodes. The first failing step ends the read with its message.
  for (auto step : {&Converter::nodes, &Converter::textures, &Converter::materials, &Converter::meshes,
                    &Converter::skins, &Converter::animations})
    if (Status s = (c.*step)(); !s) return s;
  *out = std::move(d);
  return Status::success();
}

Status read_gltf_file(const std::filesystem::path& path, GltfData* out) {
  *out = GltfData{};
  auto bytes = files::read_bytes(path);
  if (!bytes) return Status::failure(strf("arquivo ilegível: %s", path.string().c_str()));
  ReadOptions opt;
  // A bare file name has no parent path. It becomes "." because an empty base_dir would forbid
  // external files altogether.
  opt.base_dir = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  return read_gltf(*bytes, opt, out);
}

}  // namespace zel::gltf
