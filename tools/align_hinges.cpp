// Hinge alignment of a model's clips, a developer tool: re-rolls the elbow and knee chains so the
// hinges follow the planes the limbs bend in, and prints the report as JSON.
//   align_hinges <model.glb | rig variant id> [clip id ...]
// A mentor model without clips of its own gets the technical body's clips, fitted to it first.
// The model file itself is not written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "dancer/hinge_alignment.hpp"
#include "dancer/rig_variants.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  if (argc < 2) {
    std::fprintf(stderr, "uso: align_hinges <modelo.glb | variante> [clipes...]\n");
    return 2;
  }
  std::filesystem::path model = argv[1];
  if (!RigVariants::info(argv[1]).empty()) model = RigVariants::path_of(argv[1]);
  const std::vector<std::string> clips(argv + 2, argv + argc);
  const AlignmentResult result = HingeAlignment::align_file(model, clips);
  if (!result.status.ok) {
    std::fprintf(stderr, "align_hinges: %s\n", result.status.error.c_str());
    return 1;
  }
  std::printf("%s\n", json::dump(result.to_json(), 2).c_str());
  return 0;
}
