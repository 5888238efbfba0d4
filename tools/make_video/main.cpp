// Writes the opening video (opening.hpp) under the project root, or under the folder given.
// Running it again gives the same bytes.
//   make_video [root]
#include <cstdio>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "opening.hpp"

int main(int argc, char** argv) {
  using namespace zel;
  std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : paths::project_root();
  std::string error;
  auto bytes = make_video::opening::make(root, &error);
  Status s = bytes ? files::write_atomic(root / make_video::opening::PATH, std::string(bytes->begin(), bytes->end()))
                   : Status::failure(error);
  if (!s.ok) {
    std::fprintf(stderr, "make_video: %s: %s\n", make_video::opening::PATH, s.error.c_str());
    return 1;
  }
  std::printf("make_video: %s (%zu bytes)\n", make_video::opening::PATH, bytes->size());
  return 0;
}
