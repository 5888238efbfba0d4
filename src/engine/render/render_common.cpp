/*
 * Works out world-space boxes for draw items and the byte counts that both backends report as
 * video memory. world_bounds chooses between custom, skinned and plain mesh bounds and builds the
 * skinned case from skinned_surface_bounds, one surface at a time. The size functions are pure
 * arithmetic in 64 bits and mirror the buffers the GL backend creates, so a change to an
 * allocation there needs the same change here.
 */
#include "engine/render/render_common.hpp"

#include <algorithm>

namespace zel::render {

Aabb world_bounds(const DrawItem& item) {
  if (!item.custom_aabb.empty()) return item.custom_aabb;
  if (!item.mesh) return Aabb{};
  // A mesh with custom bounds of its own skips the per-bone union even when skinned: its bounds
  // are carried by the item's transform below.
  if (item.palette && !item.palette->empty() && item.mesh->custom_aabb.empty()) {
    Aabb out;
    for (size_t s = 0; s < item.mesh->surfaces.size(); ++s) out = out.merged(skinned_surface_bounds(item, s));
    return out;
  }
  return item.mesh->bounds().transformed(item.transform);
}

Aabb skinned_surface_bounds(const DrawItem& item, size_t surface) {
  return skinned_surface_bounds(item, *item.mesh, surface);
}

Aabb skinned_surface_bounds(const DrawItem& item, const Mesh& mesh, size_t surface) {
  const std::vector<glm::mat4>& palette = *item.palette;
  const std::vector<Aabb>& bones = mesh.bone_bounds(surface);
  Aabb out;
  if (bones.empty()) {
    Aabb local = mesh.surfaces[surface].bounds();
    if (local.empty()) return out;
    for (const auto& m : palette) out = out.merged(local.transformed(item.transform * m));
    return out;
  }
  for (size_t b = 0; b < bones.size(); ++b) {
    if (bones[b].empty()) continue;
    out = out.merged(bones[b].transformed(b < palette.size() ? item.transform * palette[b] : item.transform));
  }
  return out;
}

int data_texture_rows(uint64_t texels) {
  // Rounds up to whole rows: 1025 texels give (1025 + 1023) / 1024 = 2. Zero texels still give one
  // row, since a texture needs some height.
  return int(std::max<uint64_t>(1, (texels + DATA_TEXTURE_WIDTH - 1) / DATA_TEXTURE_WIDTH));
}

uint64_t surface_gpu_bytes(const Surface& s) {
  if (s.positions.empty()) return 0;
  uint64_t bytes = s.positions.size() * GPU_VERTEX_BYTES + s.indices.size() * 4;
  // Two texels a vertex and shape: 3 shapes of 1000 vertices need 6000 texels, so 6 rows, or 6 *
  // 1024 * 16 = 98304 bytes.
  if (!s.blend_shapes.empty())
    bytes += uint64_t(data_texture_rows(uint64_t(s.blend_shapes.size()) * s.positions.size() * 2)) *
             DATA_TEXTURE_WIDTH * 16;
  return bytes;
}

uint64_t texture_gpu_bytes(const Texture& t) {
  if (t.render_target >= 0 || t.image.empty()) return 0;
  uint64_t bytes = 0;
  int w = t.image.width, h = t.image.height;
  while (true) {
    bytes += uint64_t(w) * uint64_t(h) * 4;
    // A 4 x 2 image with mipmaps adds 32, 8 and 4 bytes, 44 in all.
    if (!t.mipmaps || (w == 1 && h == 1)) break;
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  return bytes;
}

uint64_t pipeline_gpu_bytes(int width, int height, int samples, bool half_float, bool target, int out_width,
                            int out_height) {
  uint64_t px = uint64_t(width) * uint64_t(height), colour = half_float ? 8 : 4;
  uint64_t bytes = px * (colour + 4);
  if (samples > 0) bytes += px * uint64_t(samples) * (colour + 4);
  uint64_t bright = uint64_t(std::max(1, width / GLOW_BRIGHT_DIVISOR)) * uint64_t(std::max(1, height / GLOW_BRIGHT_DIVISOR));
  uint64_t blur = uint64_t(std::max(1, width / GLOW_BLUR_DIVISOR)) * uint64_t(std::max(1, height / GLOW_BLUR_DIVISOR));
  bytes += (bright + 2 * blur) * colour;
  if (target) bytes += uint64_t(out_width) * uint64_t(out_height) * 4;
  return bytes;
}

uint64_t shadow_gpu_bytes(int sun_size, int omni_size) {
  return uint64_t(sun_size) * uint64_t(sun_size) * 4 + uint64_t(omni_size) * uint64_t(omni_size) * 4 * 6;
}

}  // namespace zel::render
