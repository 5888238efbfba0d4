// The technical body's mesh at each detail: every surface closed (no hole where a tube ends,
// flat-ended or rounded) and weighted to whole weights, so that its skinned bounds follow the
// bones.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "dancer/technical_mesh.hpp"

namespace zel {
namespace {

struct DetailCase {
  const char* name;
  TechnicalMeshDetail detail;
};

class TechnicalMeshDetails : public ::testing::TestWithParam<DetailCase> {};

TEST_P(TechnicalMeshDetails, SurfacesAreClosedAndFullyWeighted) {
  auto rig = BodyRig::load_standard();
  ASSERT_TRUE(rig);
  TechnicalMesh body = build_technical_mesh(*rig, GetParam().detail);
  ASSERT_TRUE(body.mesh);
  ASSERT_EQ(body.mesh->surfaces.size(), 4u);
  for (size_t s = 0; s < body.mesh->surfaces.size(); ++s) {
    const Surface& surf = body.mesh->surfaces[s];
    std::string why;
    EXPECT_TRUE(surf.valid(&why)) << why;
    // Every edge of a closed surface borders two triangles, once in each direction.
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t + 2 < surf.indices.size(); t += 3)
      for (int k = 0; k < 3; ++k) ++edges[{surf.indices[t + size_t(k)], surf.indices[t + size_t(k + 1) % 3]}];
    int open = 0;
    for (const auto& [e, n] : edges) open += n != 1 || !edges.count({e.second, e.first});
    EXPECT_EQ(open, 0) << "surface " << s;
    EXPECT_FALSE(body.mesh->bone_bounds(s).empty()) << "surface " << s << ": weights that do not add up to 1";
  }
}

INSTANTIATE_TEST_SUITE_P(Details, TechnicalMeshDetails,
                         ::testing::Values(DetailCase{"full", TechnicalMeshDetail::full()},
                                           DetailCase{"crowd", TechnicalMeshDetail::crowd()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel
