#pragma once
// The browser's page: the PageBridge of the web build, over the page's `window`.
//
// Values cross as JSON text both ways and are parsed on the other side, never spliced into
// code: names, values and arguments go to the page as JSON; the page's answers come back as
// JSON text, with undefined and the non-finite numbers kept apart. A callback reaches the page
// as one page function per callback (made the first time it is passed, the same one after);
// when the callback is freed the page's entry for it is dropped and the function left behind
// does nothing. Calls from the page enter through PageCallback::dispatch; every call into the
// page holds them (PageCallback::Hold), so a page that calls back while answering runs the
// callback after its answer.
//
// Only the web build has it; elsewhere PageBridge::host() is a NullPageBridge.
#include "engine/platform/page_bridge.hpp"

namespace zel {

#if defined(__EMSCRIPTEN__)
// The one browser page bridge of the program.
PageBridge& browser_page_bridge();
#endif

}  // namespace zel
