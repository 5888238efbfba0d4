#pragma once
// Stills for people to look at: dancer poses drawn offscreen on the software rasteriser and saved
// as PNG in $ZEL_STILLS_DIR (default: dancer_stills in the system's temporary folder). Tests that
// write stills share this stage (floor, sun with shadow, ambient light) and these helpers.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/platform/window.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/image.hpp"

namespace zel {

class Node;

namespace stills {

// The folder stills go to, created on first use.
std::filesystem::path dir();

// The stage: a lit floor and a camera `distance` metres away (3.2 by default: the whole body)
// looking at `focus` from heading `yaw` (radians) and a little above.
FrameDescription stage(const glm::vec3& focus, float yaw, float distance = 3.2f);

// An offscreen window of the given size that draws pixels; null (with the reason) when there is
// no GL.
std::unique_ptr<Window> open_window(int width, int height, std::string* why);

// Draws the meshes below `model` on the stage and reads the frame back; null on failure.
std::optional<Image> draw(Window& win, const Node& model, const glm::vec3& focus, float yaw, float distance = 3.2f);
// The bare stage drawn the same way, to compare against.
std::optional<Image> draw_stage(Window& win, const glm::vec3& focus, float yaw, float distance = 3.2f);

// Pixels whose summed RGB difference exceeds `threshold`, inside the given rectangle (the whole
// picture when width or height is 0).
int differing_pixels(const Image& a, const Image& b, int threshold = 30, int x0 = 0, int y0 = 0, int w = 0,
                     int h = 0);

// Pictures of one size side by side, left to right.
Image strip(const std::vector<const Image*>& frames);

// Saves under dir() as `<name>.png`, dots in the name turned into underscores; true when written.
bool save(const Image& image, std::string name);

}  // namespace stills
}  // namespace zel
