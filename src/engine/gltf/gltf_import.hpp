#pragma once
// glTF documents to and from our scene tree.
//
// Import builds, under one root Node3D:
//   - the document's nodes as Node3D children, keeping their names (a name taken among siblings
//     gets the tree's numbered variant);
//   - one Skeleton (named Skeleton::DEFAULT_NAME) per joint hierarchy, placed where the top
//     joints' parent was. Skins whose joints belong to one hierarchy share that skeleton. Bones
//     are named after the joint nodes, in the first skin's joint order (joints of later skins
//     after it) when that order is parents first, else in a stable parents-first order. Nodes
//     between two joints become bones too; other nodes below joints are placed under the
//     skeleton at their rest position;
//   - MeshInstance3D nodes for the mesh nodes; skinned ones under their skeleton, each with its
//     own Skin (binds named after the bones, bind poses from the inverse bind matrices). A
//     skinned mesh node that is an ancestor of joints stays in its place, bound to the skeleton
//     below it by path;
//   - a ClipPlayer (ClipPlayer::DEFAULT_NAME) under the root, its root node the import root, only
//     when the document has animations: every animation becomes a clip of its default library,
//     sampled at bake_fps into rotation, position, scale and blend-shape tracks in seconds, on
//     paths "<path from the root to the skeleton>:<bone>" and "<path to the mesh>:<shape>".
//     Channels that animate nodes other than joints and meshes are dropped with a warning.
// The root carries the metadata "importer_meshes": the names of the document's meshes, in order
// (the meshes themselves are in GltfImportResult::meshes).
//
// Export writes the children of the given node (the node itself stands for the file) as a .glb:
// plain 3D nodes, skeletons (their bones as joint nodes in place of the skeleton node), mesh
// instances with their skins, blend shapes and active materials (name, colour, metallic, roughness, emission, alpha, two-sided; textures are
// not written), and the clips of every clip player's libraries (key times taken as seconds).
// Each skeleton also gets a skin of all its bones in bone order that no mesh uses: it carries
// the bone order, bones no mesh is bound to and the skeleton's name through a round trip.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/gltf/gltf_data.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

struct GltfImportOptions {
  double bake_fps = 30.0;
  std::string root_name;  // empty: the file's stem, or "Model" for bytes
};

struct GltfImportResult {
  std::unique_ptr<Node3D> root;  // null on failure
  std::vector<MeshPtr> meshes;   // the document's meshes, in order
  Status status;
  bool ok() const { return status.ok && root != nullptr; }
};

GltfImportResult import_gltf(const std::filesystem::path& path, const GltfImportOptions& options = {});
// Bytes of a .glb or .gltf; external files are read only from base_dir (empty: none).
GltfImportResult import_gltf(const std::vector<uint8_t>& bytes, const GltfImportOptions& options = {},
                             const std::filesystem::path& base_dir = {});
// A new scene tree over already-read data; its meshes, skins and materials are shared, not copied.
// With `clips` (the library an earlier build of the same data sampled), the clip player gets a
// new library holding those same clips instead of sampling them again.
GltfImportResult build_gltf_scene(const gltf::GltfData& data, const GltfImportOptions& options,
                                  const ClipLibrary* clips = nullptr);

Status export_glb(const Node& model, const std::filesystem::path& path);
Status export_glb(const Node& model, std::vector<uint8_t>* out);

}  // namespace zel
