#pragma once
// A glTF document read into our own types: the node hierarchy, meshes with their
// materials and textures, skins and animation channels. This is the step between the
// file and the scene tree; the model cache keeps it so that every instance shares the
// meshes, skins and materials made here.
#include <cstdint>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/skin.hpp"

namespace zel::gltf {

struct NodeData {
  std::string name;  // the document's name; "node_<index>" when it has none
  int parent = -1;
  std::vector<int> children;
  glm::vec3 translation{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  int mesh = -1;
  int skin = -1;
  std::vector<float> weights;  // initial blend-shape values (the node's, else the mesh's)

  glm::mat4 local_matrix() const;
};

struct SkinData {
  std::string name;
  std::vector<int> joints;               // node indices, in the document's order
  std::vector<glm::mat4> inverse_binds;  // one per joint (identity when the document has none)
};

enum class ChannelPath { Translation, Rotation, Scale, Weights };
enum class ChannelInterp { Step, Linear, CubicSpline };

struct ChannelData {
  int node = -1;
  ChannelPath path = ChannelPath::Translation;
  ChannelInterp interp = ChannelInterp::Linear;
  std::vector<float> times;   // seconds, ascending
  int width = 3;              // floats per value: 3, 4, or the morph-target count for weights
  std::vector<float> values;  // times.size() * width (x3 for cubic splines: in-tangent, value, out-tangent)

  // Value at time t (clamped to the key range); rotations come back normalised (x, y, z, w).
  std::vector<float> sample(float t) const;
};

struct AnimationData {
  std::string name;
  std::vector<ChannelData> channels;
  float length = 0.0f;  // the last key time over all channels
};

struct GltfData {
  std::vector<NodeData> nodes;
  std::vector<int> roots;  // the scene's root nodes, in order
  std::vector<MeshPtr> meshes;
  std::vector<std::shared_ptr<Skin>> skins;  // named binds (joint node names) with inverse bind matrices
  std::vector<SkinData> skin_data;
  std::vector<MaterialPtr> materials;
  std::vector<TexturePtr> textures;
  std::vector<AnimationData> animations;
};

struct ReadOptions {
  // Folder that external images and buffers are read from; only files inside it are read.
  // Empty: a document naming an external file fails.
  std::filesystem::path base_dir;
};

// Reads a glTF document (.glb bytes or .gltf JSON text). Every index and accessor is checked:
// a malformed document gives an error status and leaves *out empty.
Status read_gltf(const std::vector<uint8_t>& bytes, const ReadOptions& options, GltfData* out);
Status read_gltf_file(const std::filesystem::path& path, GltfData* out);

// Writes the data as one binary glTF (.glb): meshes, skins, materials (factors, no textures)
// and animation channels, with every buffer in the file's binary chunk.
Status write_glb(const GltfData& data, std::vector<uint8_t>* out);

}  // namespace zel::gltf
