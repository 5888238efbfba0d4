#pragma once
// Skins: named binds with bind poses, and the bone palette a skinned draw uses.
#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace zel {

struct SkinBind {
  std::string name;   // bone name in the skeleton
  int bone = -1;      // bone index, resolved by name when < 0
  glm::mat4 pose{1};  // inverse bind matrix: model space -> bone space at rest
};

struct Skin {
  std::vector<SkinBind> binds;

  int bind_count() const { return int(binds.size()); }
  void add_named_bind(const std::string& name, const glm::mat4& pose) { binds.push_back({name, -1, pose}); }
  void add_bind(int bone, const glm::mat4& pose) { binds.push_back({"", bone, pose}); }
  // Resolves named binds against bone names; binds naming a missing bone stay at -1.
  // Returns how many binds could not be resolved.
  int resolve(const std::vector<std::string>& bone_names);
  // Palette entry i = bone_global[bind i's bone] * bind pose i (identity when unresolved).
  // `mesh_to_skeleton` carries the mesh space into the skeleton's space (identity when they agree).
  std::vector<glm::mat4> palette(const std::vector<glm::mat4>& bone_global) const;
};

// Largest palette one draw uploads (GLES 3.0 minimum uniform block size 16 KiB,
// 3 vec4 rows per bone).
constexpr int MAX_PALETTE_BONES = 256;

}  // namespace zel
