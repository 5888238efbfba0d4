#pragma once
// Console lines: diagnostics with a bracketed tag ("[session] ..."), and warnings whose text
// already starts with the class name ("BeatMap: JSON inválido em ..."). A capture replaces the
// sink for as long as it lives, so tests can read what was said.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::console {

enum class Level { info, warning, error };

using Sink = std::function<void(Level, const std::string&)>;

void print(std::string_view line);                        // plain info line
void tagged(std::string_view tag, std::string_view line);  // "[tag] line"
void warn(std::string_view line);
void error(std::string_view line);

// Installs a sink and returns the previous one (an empty sink means standard output/error).
Sink set_sink(Sink sink);

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  const std::vector<std::string>& lines() const { return _lines; }
  std::vector<std::string> warnings() const;
  bool contains(std::string_view fragment) const;
  void clear() { _lines.clear(); _levels.clear(); }

 private:
  Sink _previous;
  std::vector<std::string> _lines;
  std::vector<Level> _levels;
};

}  // namespace zel::console
