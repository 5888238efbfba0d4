/*
 * Answers tag queries from constants the preprocessor picks, so nothing is probed at run time;
 * matching is exact and case-sensitive, so "Web" falls through to false.
 */
#include "engine/platform/platform_tags.hpp"

namespace zel {

bool has_tag(std::string_view tag) {
#if defined(__EMSCRIPTEN__)
  constexpr bool web = true;
#else
  constexpr bool web = false;
#endif
#if defined(__ANDROID__)
  constexpr bool android = true;
#else
  constexpr bool android = false;
#endif
#if defined(NDEBUG)
  constexpr bool debug = false;
#else
  constexpr bool debug = true;
#endif
  if (tag == "web") return web;
  if (tag == "android" || tag == "mobile") return android;
  if (tag == "debug") return debug;
  return false;
}

}  // namespace zel
