/*
 * Finds generated mentor bodies by variant id, loads them and fits the technical body's clips to
 * them. The technical model and the standard sampler are built on first use and then shared for
 * the rest of the process, while each variant load hands the caller a model of its own.
 */
#include "mentor_models.hpp"

#include "core/paths.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel::test {

const Node3D& technical_model() {
  static const std::unique_ptr<Node3D> model = TechnicalBody::create_model();
  return *model;
}

const PoseSampler& standard_sampler() {
  // The standard rig file alone: the bone names and parents the rig check compares with.
  static const std::shared_ptr<PoseSampler> sampler = [] {
    Skeleton skeleton;
    if (auto path = paths::packaged(STANDARD_RIG_PATH)) load_rig_file(skeleton, *path);
    return PoseSampler::from_model(skeleton);
  }();
  return *sampler;
}

std::vector<FixtureBone> standard_bones() {
  const PoseSampler& s = standard_sampler();
  Skeleton sk;
  // Adding the names in the sampler's order keeps bone b here at index b of the sampler's parents
  // and rests.
  for (const auto& name : s.bone_names()) sk.add_bone(name);
  for (int b = 0; b < sk.bone_count(); ++b) {
    sk.set_bone_parent(b, s.parents()[std::size_t(b)]);
    sk.set_bone_rest(b, s.rests()[std::size_t(b)]);
  }
  return bones_of(sk);
}

std::filesystem::path generated_variant(std::string_view id) {
  for (const RigVariant& v : RigVariants::VARIANTS)
    if (v.id == id)
      if (auto p = paths::packaged(std::string(RigVariants::GENERATED_DIR) + "/" + std::string(v.file))) return *p;
  // Reached for an unknown id and also for a known one whose file is not packaged.
  return {};
}

std::unique_ptr<Node3D> load_variant(std::string_view id) { return Meshy::load_model(generated_variant(id), standard_sampler()); }

std::unique_ptr<Node3D> prepared_variant(std::string_view id, const std::vector<std::string>& ids, FitReport* report) {
  auto model = load_variant(id);
  if (!model) return nullptr;
  Meshy::add_clips(*model, technical_model(), ids);
  // Works on the clips added just above, so the two calls cannot be swapped.
  FitReport fit = Meshy::prepare_clips(*model, ids);
  if (report) *report = std::move(fit);
  return model;
}

}  // namespace zel::test
