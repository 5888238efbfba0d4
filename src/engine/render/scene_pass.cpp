/*
 * Turns a node tree into frame descriptions and hands them to the backend. A recursive walk fills
 * the draw list and the lights and notes camera and environment candidates, which are settled once
 * the walk ends. Drawing frees the targets of dead viewports, renders the active sub-viewports,
 * then the main world, so the main frame can show what they drew in the same call. The list of
 * owned targets decides what is freed later and has to change with every target made or freed.
 */
#include "engine/render/scene_pass.hpp"

#include <cmath>

namespace zel {

namespace {

struct Collector {
  FrameDescription& f;
  const Camera3D* first_camera = nullptr;
  const Camera3D* current_camera = nullptr;
  const WorldEnvironment* env = nullptr;

  // Looks at the children and not at the node itself: a SubViewport can so be the root of its own
  // frame, though the walk stops at nested ones.
  void visit(const Node& n) {
    for (const auto& c : n.children()) {
      const Node* child = c.get();
      if (dynamic_cast<const SubViewport*>(child)) continue;  // its own world
      // An invisible Node3D hides its whole subtree, as the recursion below is skipped too.
      if (auto* n3 = dynamic_cast<const Node3D*>(child); n3 && !n3->visible) continue;
      if (auto* mi = dynamic_cast<const MeshInstance3D*>(child))
        add_mesh(*mi);
      else if (auto* l = dynamic_cast<const Light3D*>(child)) {
        Light light = l->light;
        light.transform = to_mat4(l->global_transform().orthonormalized());
        f.lights.push_back(light);
      } else if (auto* cam = dynamic_cast<const Camera3D*>(child)) {
        if (!first_camera) first_camera = cam;
        if (cam->current && !current_camera) current_camera = cam;
      } else if (auto* we = dynamic_cast<const WorldEnvironment*>(child)) {
        if (!env) env = we;
      }
      visit(*child);
    }
  }

  void add_mesh(const MeshInstance3D& mi) {
    if (!mi.mesh()) return;
    DrawItem d;
    d.mesh = mi.mesh();
    d.transform = to_mat4(mi.global_transform());
    d.surface_overrides = mi.surface_overrides();
    d.material_override = mi.material_override;
    d.palette = mi.skinning_palette();
    d.blend_weights = mi.blend_shape_values();
    d.cast_shadow = mi.cast_shadow;
    d.shadow_mesh = mi.shadow_mesh;
    d.layers = mi.layers;
    if (!mi.custom_aabb.empty()) d.custom_aabb = mi.custom_aabb.transformed(d.transform);
    f.items.push_back(std::move(d));
  }
};

}  // namespace

FrameDescription collect_frame(const Node& root) {
  FrameDescription f;
  Collector c{f};
  c.visit(root);
  if (const Camera3D* cam = c.current_camera ? c.current_camera : c.first_camera) f.camera = cam->placed();
  if (c.env) f.environment = c.env->environment;
  return f;
}

SceneRenderer::~SceneRenderer() {
  for (const auto& o : _owned) {
    _backend.free_target(o.target);
    // The weak pointer is tested first because the viewport pointer dangles once it has expired.
    // The other tests leave alone a viewport that has since taken another target.
    if (!o.alive.expired() && o.viewport->_backend == &_backend && o.viewport->_target.id == o.target) {
      o.viewport->_target = RenderTargetInfo{};
      o.viewport->_backend = nullptr;
    }
  }
}

void SceneRenderer::free_orphans() {
  for (size_t i = 0; i < _owned.size();) {
    if (_owned[i].alive.expired()) {
      _backend.free_target(_owned[i].target);
      // The next entry moves into slot i, so i stays.
      _owned.erase(_owned.begin() + long(i));
    } else {
      ++i;
    }
  }
}

void SceneRenderer::forget(int target) {
  for (size_t i = 0; i < _owned.size(); ++i)
    if (_owned[i].target == target) {
      _owned.erase(_owned.begin() + long(i));
      return;
    }
}

void SceneRenderer::draw(const Node& root, const std::function<void(FrameDescription&)>& extra) {
  free_orphans();
  for (SubViewport* vp : root.find_all<SubViewport>()) {
    if (!vp->active) continue;
    // A width of 101 at scale 0.5 gives 50.5, rounded to 51; a result of 0 is raised to 1.
    int w = std::max(1, int(std::lround(float(vp->width) * vp->scale)));
    int h = std::max(1, int(std::lround(float(vp->height) * vp->scale)));
    if (vp->_backend != &_backend || vp->_target.id < 0 || vp->_target.width != w || vp->_target.height != h) {
      // A target id belongs to the backend that made it, so one from another backend is not freed
      // here.
      if (vp->_backend == &_backend && vp->_target.id >= 0) {
        _backend.free_target(vp->_target.id);
        forget(vp->_target.id);
      }
      vp->_target = _backend.create_target(w, h);
      vp->_backend = &_backend;
      _owned.push_back({vp, vp->_alive, vp->_target.id});
    }
    _backend.render_to_target(vp->_target.id, collect_frame(*vp));
  }
  FrameDescription f = collect_frame(root);
  if (extra) extra(f);
  _backend.render(f);
}

void SceneRenderer::release(SubViewport& vp) {
  if (vp._backend == &_backend && vp._target.id >= 0) {
    _backend.free_target(vp._target.id);
    forget(vp._target.id);
  }
  vp._target = RenderTargetInfo{};
  vp._backend = nullptr;
}

}  // namespace zel
