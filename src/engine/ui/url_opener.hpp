#pragma once
// Opening web addresses with the system's handler (the credits' links, and any link the
// interface shows).
//
// open_url hands an address on only when it is an http or https address: the scheme (in any
// case), "://", a host, and nothing but the characters an address may hold (letters, digits,
// "-._~:/?#[]@!$&'()*+,;=", and "%" followed by two hex digits). Anything else (other schemes
// such as "file:" or "javascript:", spaces, quotes, back-quotes, control characters, an empty
// text) is refused with one console line and nothing is opened. No opener goes through a shell.
//
// The system's opener: SDL_OpenURL on desktop and Android (the platform's default handler); in
// the web build a new browser tab, opened by the page (PageBridge::host()) from a snippet that
// carries the address as a JSON text (page_snippet), never spliced into code. Tests hand
// open_url an opener of their own.
#include <string>
#include <string_view>

#include "core/status.hpp"

namespace zel {

class PageBridge;

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens an address that open_url accepted; false when the system could not.
  virtual bool open(const std::string& address) = 0;
};

// SDL_OpenURL.
class SdlUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& address) override;
};

// A new tab of the host page's browser.
class PageUrlOpener final : public UrlOpener {
 public:
  explicit PageUrlOpener(PageBridge& page) : _page(page) {}
  bool open(const std::string& address) override;

 private:
  PageBridge& _page;
};

// The build's own opener (the page's in the web build, SDL's elsewhere).
UrlOpener& system_url_opener();

// Whether open_url would hand the address on.
bool is_openable_url(std::string_view address);
// Opens an http or https address with the opener; an error (and one console line) when the
// address is refused or the opener failed.
Status open_url(std::string_view address, UrlOpener& opener = system_url_opener());

}  // namespace zel
