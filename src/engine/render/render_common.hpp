#pragma once
// Helpers shared by the render backends: world bounds of draw items and the video memory the
// GL backend spends on what it is given (the null backend estimates with the same figures).
#include <cstdint>

#include "engine/render/frame.hpp"

namespace zel::render {

// World bounds of a draw item: its custom bounds when set; for a skinned item the union of its
// surfaces' skinned bounds; else the mesh bounds carried by the item's transform.
Aabb world_bounds(const DrawItem& item);
// World bounds of one surface of a skinned item (custom bounds aside): each bone's box
// (Mesh::bone_bounds) carried by the bone's palette matrix, a bone past the palette by none;
// for a surface without usable bone boxes, its bounds carried by every palette matrix (each
// skinned vertex is a blend of those, so it lies inside).
Aabb skinned_surface_bounds(const DrawItem& item, size_t surface);
// The same for a surface of another mesh skinned by the item's palette (its shadow mesh).
Aabb skinned_surface_bounds(const DrawItem& item, const Mesh& mesh, size_t surface);

// Bytes of one vertex in the GL vertex buffers.
constexpr uint64_t GPU_VERTEX_BYTES = 88;
// Blend-shape deltas live in a float texture of this many texels a row (4 floats a texel).
constexpr int DATA_TEXTURE_WIDTH = 1024;

// Vertex and index buffers of a surface, and its blend-shape texture.
uint64_t surface_gpu_bytes(const Surface& s);
// Rows of a data texture holding `texels` texels.
int data_texture_rows(uint64_t texels);
// A texture with its mipmap chain, 4 bytes a texel.
uint64_t texture_gpu_bytes(const Texture& t);
// The buffers one frame is drawn through: HDR colour and depth, the multisampled copies, the
// glow buffers and a render target's own output.
uint64_t pipeline_gpu_bytes(int width, int height, int samples, bool half_float, bool target, int out_width,
                            int out_height);
// The sun's shadow map and the point light's depth cube.
uint64_t shadow_gpu_bytes(int sun_size, int omni_size);

// The glow buffers: the bright part at a quarter of the 3D view, blurred at an eighth.
constexpr int GLOW_BRIGHT_DIVISOR = 4;
constexpr int GLOW_BLUR_DIVISOR = 8;

}  // namespace zel::render
