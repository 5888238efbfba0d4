#pragma once
// Feature tags of the build the game runs in, asked by name:
//   "web"     the web build (emscripten)
//   "android" an Android build
//   "mobile"  a phone or tablet build (the Android builds)
//   "debug"   a build without NDEBUG (debug and sanitizer builds; release builds answer false)
// Any other tag is false. The answers are fixed when the program is compiled; code that must be
// tested on every platform takes them through a source of its own that tests can replace.
#include <string_view>

namespace zel {

bool has_tag(std::string_view tag);

}  // namespace zel
