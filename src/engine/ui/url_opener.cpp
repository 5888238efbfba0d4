/*
 * Vets a web address and hands it to the opener for the build. open_url first runs
 * is_openable_url, and a refusal ends there with a console line and a failed Status; an accepted
 * address goes to the opener's open, through SDL or through a snippet run in the host page.
 */
#include "engine/ui/url_opener.hpp"

#include <SDL2/SDL.h>

#include <cctype>

#include "core/console.hpp"
#include "engine/platform/page_bridge.hpp"
#include "engine/platform/page_snippet.hpp"

namespace zel {

namespace {

bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool address_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  static constexpr std::string_view OTHERS = "-._~:/?#[]@!$&'()*+,;=";
  return OTHERS.find(c) != std::string_view::npos;
}

// Only the address is lowercased, so the scheme passed in must already be in lower case.
bool starts_with_scheme(std::string_view a, std::string_view scheme) {
  if (a.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != scheme[i]) return false;
  return true;
}

// The address as it may appear in a console line: control characters shown as '?', cut short.
std::string printable(std::string_view a) {
  constexpr std::size_t MAX = 120;
  std::string out;
  for (char c : a.substr(0, MAX)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (a.size() > MAX) out += "…";
  return out;
}

}  // namespace

bool SdlUrlOpener::open(const std::string& address) {
  if (SDL_OpenURL(address.c_str()) == 0) return true;
  console::warn(std::string("open_url: o sistema não abriu o endereço: ") + SDL_GetError());
  return false;
}

bool PageUrlOpener::open(const std::string& address) {
  // With noopener, window.open returns null even when it works, so the comma expression ends in
  // true; the result says that the snippet ran, not that a tab appeared.
  return _page.eval(page_snippet("(window.open(%s, \"_blank\", \"noopener,noreferrer\"), true)", address)).is_true();
}

UrlOpener& system_url_opener() {
#if defined(__EMSCRIPTEN__)
  // Built on the first call and kept until the program ends, so the returned reference can be
  // held.
  static PageUrlOpener opener(PageBridge::host());
#else
  static SdlUrlOpener opener;
#endif
  return opener;
}

bool is_openable_url(std::string_view a) {
  std::size_t rest;
  if (starts_with_scheme(a, "https://")) {
    rest = 8;
  } else if (starts_with_scheme(a, "http://")) {
    rest = 7;
  } else {
    return false;
  }
  // A host: something before the path, query or fragment.
  if (rest >= a.size() || a[rest] == '/' || a[rest] == '?' || a[rest] == '#') return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '%') {
      if (i + 2 >= a.size() || !hex(a[i + 1]) || !hex(a[i + 2])) return false;
      i += 2;
    } else if (!address_char(a[i])) {
      return false;
    }
  }
  return true;
}

Status open_url(std::string_view address, UrlOpener& opener) {
  if (!is_openable_url(address)) {
    const std::string line = "open_url: endereço recusado (só http e https): \"" + printable(address) + "\"";
    console::warn(line);
    return Status::failure(line);
  }
  // The view need not end in a null character; the string copy gives the opener one that does.
  if (!opener.open(std::string(address))) return Status::failure("open_url: o sistema não abriu o endereço");
  return Status::success();
}

}  // namespace zel
