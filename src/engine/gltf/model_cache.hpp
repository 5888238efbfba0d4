#pragma once
// Models loaded once and instanced many times.
//
// A ModelResource holds a glTF document read into our data (meshes, skins, materials, textures)
// and the clips sampled from it. Every instance is a new scene tree whose mesh instances share
// the resource's meshes, skins and materials, and whose clip player shares its clips (each
// instance gets its own library object, so adding or removing clips touches one instance only;
// deep_copy a clip before editing its keys). Instances may outlive the resource and the cache.
//
// The cache keys resources by the path they were loaded from. A path that fails to load is not
// remembered: the next call tries again.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/anim/clip_library.hpp"
#include "engine/gltf/gltf_import.hpp"

namespace zel {

class ModelResource {
 public:
  // Null with one warning line when the file is missing or invalid.
  static std::shared_ptr<ModelResource> load(const std::filesystem::path& path, double bake_fps = 30.0);

  // A new tree named `root_name` (the file's stem when empty); null only if building fails.
  std::unique_ptr<Node3D> instantiate(const std::string& root_name = {}) const;

  const std::filesystem::path& path() const { return _path; }
  const gltf::GltfData& data() const { return _data; }
  const std::vector<MeshPtr>& meshes() const { return _data.meshes; }
  // The sampled clips (null when the document has no animations).
  const std::shared_ptr<ClipLibrary>& clips() const { return _clips; }

 private:
  std::filesystem::path _path;
  gltf::GltfData _data;
  GltfImportOptions _options;
  std::shared_ptr<ClipLibrary> _clips;
};

class ModelCache {
 public:
  // The resource of a file, loaded on first use.
  std::shared_ptr<ModelResource> get(const std::filesystem::path& path);
  // A packaged model ("game/assets/crowd/man10.glb"), resolved from the project root.
  std::shared_ptr<ModelResource> get_packaged(std::string_view relative);
  // A new instance of a file's model, or null (one warning line) when it cannot be loaded.
  std::unique_ptr<Node3D> instantiate(const std::filesystem::path& path);
  std::unique_ptr<Node3D> instantiate_packaged(std::string_view relative);

  bool has(const std::filesystem::path& path) const;
  std::size_t size() const { return _models.size(); }
  void clear() { _models.clear(); }

  double bake_fps = 30.0;

  // The process-wide cache.
  static ModelCache& shared();

 private:
  std::map<std::string, std::shared_ptr<ModelResource>> _models;
};

}  // namespace zel
