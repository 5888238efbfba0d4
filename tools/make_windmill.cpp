// Writes the windmill clip source game/assets/animation/windmill_v1.glb (or the path given) from
// its key poses, game/assets/animation/windmill_v1_keys.json. The bytes depend only on the
// standard rig and that file, so running it twice gives the same file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/windmill_source.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  std::filesystem::path out = argc > 1 ? std::filesystem::path(argv[1])
                                       : paths::project_root() / std::string(WindmillSource::SOURCE_PATH);
  std::vector<uint8_t> bytes;
  Status s = WindmillSource::write_glb(&bytes);
  if (s.ok) s = files::write_atomic(out, std::string(bytes.begin(), bytes.end()));
  if (!s.ok) {
    std::fprintf(stderr, "make_windmill: %s\n", s.error.c_str());
    return 1;
  }
  std::printf("make_windmill: %s (%zu bytes)\n", out.string().c_str(), bytes.size());
  return 0;
}
