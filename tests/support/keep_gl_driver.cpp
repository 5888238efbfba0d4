// The software GL driver allocates a few bookkeeping blocks that it releases only when the
// process ends; when SDL unloads it at shutdown, the leak checker can no longer see who holds
// them and reports them as leaks of an unknown module. Keeping the driver mapped for the whole
// test run lets the leak checker see those blocks as reachable, while every leak of our own
// still fails the test.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

struct KeepGlDriverLoaded {
  KeepGlDriverLoaded() {
    std::string dirs;
    if (const char* env = std::getenv("LIBGL_DRIVERS_PATH"); env && *env) dirs = std::string(env) + ":";
    dirs += "/usr/lib/x86_64-linux-gnu/dri:/usr/lib/aarch64-linux-gnu/dri:/usr/lib/dri:/usr/lib64/dri";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string path = dirs.substr(start, end - start) + "/swrast_dri.so";
      if (end > start && ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE)) return;
      start = end + 1;
    }
  }
};

const KeepGlDriverLoaded keep_gl_driver_loaded;

}  // namespace
#endif
