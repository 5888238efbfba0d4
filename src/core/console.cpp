/*
 * Sends each console line through one replaceable sink, or to the standard streams when none is
 * set. Capture installs itself as that sink and puts the previous one back when destroyed.
 */
#include "core/console.hpp"

#include <cstdio>

namespace zel::console {

namespace {
// Being local to the function, the sink is built on first use, so code running during static
// initialisation can print.
Sink& current() {
  static Sink sink;
  return sink;
}

void emit(Level level, const std::string& line) {
  if (current()) {
    current()(level, line);
    return;
  }
  // Warnings and errors go to stderr; the flush makes each line appear at once.
  std::FILE* out = level == Level::info ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
}  // namespace

void print(std::string_view line) { emit(Level::info, std::string(line)); }

void tagged(std::string_view tag, std::string_view line) {
  std::string text;
  text.reserve(tag.size() + line.size() + 3);
  text += '[';
  text += tag;
  text += "] ";
  text += line;
  emit(Level::info, text);
}

void warn(std::string_view line) { emit(Level::warning, std::string(line)); }
void error(std::string_view line) { emit(Level::error, std::string(line)); }

Sink set_sink(Sink sink) {
  Sink previous = std::move(current());
  current() = std::move(sink);
  return previous;
}

Capture::Capture() {
  // The sink holds this object's address, so nested captures must end in reverse order of
  // creation.
  _previous = set_sink([this](Level level, const std::string& line) {
    _lines.push_back(line);
    _levels.push_back(level);
  });
}

Capture::~Capture() { set_sink(std::move(_previous)); }

std::vector<std::string> Capture::warnings() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < _lines.size(); ++i) {
    // Both lists grow together, so one index serves both; errors are included.
    if (_levels[i] != Level::info) out.push_back(_lines[i]);
  }
  return out;
}

bool Capture::contains(std::string_view fragment) const {
  for (const auto& l : _lines) {
    if (l.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zel::console
