/*
 * Builds the storage, event and query helpers on top of eval(), so a bridge that implements just
 * object() and eval() already has them. Each evaluates a ready-made snippet and narrows the answer
 * to a text or a yes/no.
 */
#include "engine/platform/page_bridge.hpp"

#include "engine/platform/browser_page.hpp"
#include "engine/platform/page_snippet.hpp"

namespace zel {

namespace {
// Null and undefined both become none, while an empty stored text stays a present value.
std::optional<std::string> text_or_none(const PageValue& v) {
  if (v.is_text()) return v.text();
  return std::nullopt;
}
}  // namespace

std::optional<std::string> PageBridge::storage_get(std::string_view key) {
  return text_or_none(eval(page_snippets::storage_get(key)));
}

bool PageBridge::storage_set(std::string_view key, std::string_view text) {
  // A snippet that threw gives undefined, which counts as failure here.
  return eval(page_snippets::storage_set(key, text)).is_true();
}

bool PageBridge::storage_remove(std::string_view key) { return eval(page_snippets::storage_remove(key)).is_true(); }

bool PageBridge::dispatch_event(std::string_view name, std::string_view detail) {
  return eval(page_snippets::custom_event(name, detail)).is_true();
}

std::optional<std::string> PageBridge::query_value(std::string_view name) {
  return text_or_none(eval(page_snippets::query_value(name)));
}

PageBridge& PageBridge::host() {
#if defined(__EMSCRIPTEN__)
  return browser_page_bridge();
#else
  static NullPageBridge none;
  return none;
#endif
}

}  // namespace zel
