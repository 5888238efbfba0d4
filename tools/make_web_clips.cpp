// Writes the packaged build's clip library and asset list into a folder (the web build's
// staging folder, laid over the packaged data):
//   make_web_clips <folder> [--chapter-bpm=N] [--tempo=beat|natural|fit] [--hand-align=MODE]
//                  [--contacts=variant_c|off] [--profile=tavico|] [--rig=VARIANT] [--binding=FILE]
// Prints the build's status per clip. The desktop tree itself never holds these files.
#include <cstdio>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "dancer/web_package.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).starts_with("--")) {
    std::fprintf(stderr, "uso: make_web_clips <pasta> [opções de lançamento]\n");
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  zel::BuildReport report;
  const zel::Status s = zel::WebPackage::write(argv[1], args, &report);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error.c_str());
    return 1;
  }
  std::printf("%s\n", zel::json::dump(zel::Json{{"release", zel::WebPackage::release_from_args(args).to_json()["release"]},
                                                {"clips", report.to_json()}},
                                      2)
                          .c_str());
  return 0;
}
