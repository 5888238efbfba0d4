// Writes the game's tracks, sounds and rhythm charts (see generate.hpp) under the project root,
// or under the folder given. Running it again gives the same bytes.
//   make_audio [--only=<packaged path>] [root]
#include <cstdio>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "generate.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  std::filesystem::path root = paths::project_root();
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--only=", 0) == 0) {
      only = arg.substr(7);
    } else {
      root = arg;
    }
  }
  std::string error;
  const auto assets = make_audio::asset_paths(root, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "make_audio: %s\n", error.c_str());
    return 1;
  }
  int written = 0;
  for (const std::string& path : assets) {
    if (!only.empty() && path != only) continue;
    auto bytes = make_audio::make_asset(root, path, &error);
    Status s = bytes ? files::write_atomic(root / path, std::string(bytes->begin(), bytes->end()))
                     : Status::failure(error);
    if (!s.ok) {
      std::fprintf(stderr, "make_audio: %s: %s\n", path.c_str(), s.error.c_str());
      return 1;
    }
    std::printf("make_audio: %s (%zu bytes)\n", path.c_str(), bytes->size());
    ++written;
  }
  if (written == 0) {
    std::fprintf(stderr, "make_audio: nada a gerar\n");
    return 1;
  }
  return 0;
}
