#pragma once
// Runs the Khronos glTF validator (tools/node, installed by scripts/setup_node_tools.sh) on a
// file: the number of errors it reports, or -1 when it cannot run; *report gets its output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"

namespace zel::test {

inline int gltf_validator_errors(const std::filesystem::path& file, std::string* report) {
  auto script = paths::packaged("tools/node/validate_gltf.js");
  auto modules = paths::packaged("tools/node/node_modules/gltf-validator");
  report->clear();
  if (!script || !modules || !files::exists(*modules) || std::system("command -v node >/dev/null 2>&1") != 0) {
    *report = "node or gltf-validator missing: run scripts/setup_node_tools.sh";
    return -1;
  }
  std::string cmd = "node '" + script->string() + "' '" + file.string() + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) *report += buf;
  pclose(pipe);
  std::smatch m;
  if (!std::regex_search(*report, m, std::regex("errors=(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

}  // namespace zel::test
