// Writes the decoding tests' well-formed sample pictures (every format and layout the decoder
// takes) into a folder, as the first inputs of fuzz_image.
//   write_image_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "image_samples.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <pasta>\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const auto& s : zel::test::image_samples()) {
    if (!zel::files::write_atomic(dir / s.file, std::string(s.bytes.begin(), s.bytes.end())).ok) {
      std::fprintf(stderr, "[fuzz] não consegui escrever %s\n", (dir / s.file).string().c_str());
      return 1;
    }
  }
  return 0;
}
