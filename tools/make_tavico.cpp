// Writes the technical body, with its procedural clips, as the standard rig model
// game/assets/characters/tavico/tavico.glb (or the path given). The bytes depend only on the
// rig file and the procedural clip data, so running it twice gives the same file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/technical_body.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  std::filesystem::path out = argc > 1 ? std::filesystem::path(argv[1])
                                       : paths::project_root() / std::string(TechnicalBody::STANDARD_MODEL_PATH);
  auto data = TechnicalBody::shared();
  if (!data) return 1;
  std::vector<uint8_t> bytes;
  Status s = TechnicalBody::export_standard_model(*data, &bytes);
  if (s.ok) {
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    s = files::write_atomic(out, std::string(bytes.begin(), bytes.end()));
  }
  if (!s.ok) {
    std::fprintf(stderr, "make_tavico: %s\n", s.error.c_str());
    return 1;
  }
  std::printf("make_tavico: %s (%zu bytes, %zu clips)\n", out.string().c_str(), bytes.size(), data->clips->size());
  return 0;
}
