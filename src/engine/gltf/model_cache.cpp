/*
 * Reads a glTF file into a shared resource, builds scene trees from it on demand and keeps loaded
 * resources in a map. Loading builds one throwaway tree to sample the animation clips; later
 * builds are handed that clip library along with the stored data. The cache's instantiating calls
 * go through its lookup, which loads on a miss, and return null when loading or building fails.
 */
#include "engine/gltf/model_cache.hpp"

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip_player.hpp"

namespace zel {

namespace {
// Resolves links and dot segments, so "a/../m.glb" and "m.glb" share one entry. If the file system
// query fails, the key is the path tidied as text, not made absolute.
std::string cache_key(const std::filesystem::path& path) {
  std::error_code ec;
  auto abs = std::filesystem::weakly_canonical(path, ec);
  return (ec ? path.lexically_normal() : abs).string();
}
}  // namespace

std::shared_ptr<ModelResource> ModelResource::load(const std::filesystem::path& path, double bake_fps) {
  auto res = std::make_shared<ModelResource>();
  if (Status s = gltf::read_gltf_file(path, &res->_data); !s) {
    console::warn(strf("ModelResource: modelo inválido em %s (%s)", path.string().c_str(), s.error.c_str()));
    return nullptr;
  }
  res->_path = path;
  res->_options.bake_fps = bake_fps;
  res->_options.root_name = path.stem().string();
  // Sample the clips once, through a first build.
  GltfImportResult first = build_gltf_scene(res->_data, res->_options);
  if (!first.ok()) {
    console::warn(strf("ModelResource: modelo inválido em %s (%s)", path.string().c_str(), first.status.error.c_str()));
    return nullptr;
  }
  // The first tree dies at return; this shared pointer keeps the clips alive. With no player in
  // the tree, _clips stays null.
  if (auto* player = first.root->find_first<ClipPlayer>()) res->_clips = player->default_library();
  return res;
}

std::unique_ptr<Node3D> ModelResource::instantiate(const std::string& root_name) const {
  // Works on a copy, so a name given for one instance does not carry over to the next.
  GltfImportOptions o = _options;
  if (!root_name.empty()) o.root_name = root_name;
  GltfImportResult r = build_gltf_scene(_data, o, _clips.get());
  if (!r.ok()) {
    console::warn(strf("ModelResource: %s", r.status.error.c_str()));
    return nullptr;
  }
  return std::move(r.root);
}

std::shared_ptr<ModelResource> ModelCache::get(const std::filesystem::path& path) {
  std::string key = cache_key(path);
  auto it = _models.find(key);
  if (it != _models.end()) return it->second;
  // bake_fps matters on a miss alone: a resource already cached keeps the rate it was loaded with
  // until clear().
  auto res = ModelResource::load(path, bake_fps);
  if (res) _models[key] = res;
  return res;
}

std::shared_ptr<ModelResource> ModelCache::get_packaged(std::string_view relative) {
  auto p = paths::packaged(relative);
  if (!p) {
    // A string_view need not end in a null character, so the length is passed explicitly.
    console::warn(strf("ModelCache: modelo ausente %.*s", int(relative.size()), relative.data()));
    return nullptr;
  }
  return get(*p);
}

std::unique_ptr<Node3D> ModelCache::instantiate(const std::filesystem::path& path) {
  auto res = get(path);
  return res ? res->instantiate() : nullptr;
}

std::unique_ptr<Node3D> ModelCache::instantiate_packaged(std::string_view relative) {
  auto res = get_packaged(relative);
  return res ? res->instantiate() : nullptr;
}

bool ModelCache::has(const std::filesystem::path& path) const { return _models.count(cache_key(path)) > 0; }

ModelCache& ModelCache::shared() {
  static ModelCache cache;
  return cache;
}

}  // namespace zel
