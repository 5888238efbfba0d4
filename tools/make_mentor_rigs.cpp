// Writes the generated mentor body, one .glb per rig variant, to
// game/assets/characters/tavico/meshy (or the folder given). The bytes depend only on the standard
// rig file and the corrective shape data, so running it twice gives the same files.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/mentor_body.hpp"
#include "dancer/rig_variants.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  const std::filesystem::path dir =
      argc > 1 ? std::filesystem::path(argv[1]) : paths::project_root() / std::string(RigVariants::GENERATED_DIR);
  for (const RigVariant& v : RigVariants::VARIANTS) {
    std::vector<uint8_t> bytes;
    Status s = MentorBody::export_variant(v.id, &bytes);
    const std::filesystem::path out = dir / std::string(v.file);
    if (s.ok) s = files::write_atomic(out, std::string(bytes.begin(), bytes.end()));
    if (!s.ok) {
      std::fprintf(stderr, "make_mentor_rigs: %.*s: %s\n", int(v.id.size()), v.id.data(), s.error.c_str());
      return 1;
    }
    std::printf("make_mentor_rigs: %s (%zu bytes)\n", out.string().c_str(), bytes.size());
  }
  return 0;
}
