#pragma once
// The character studio's demo combos and the commands its demo keys press, for the tests that
// play them through the combo engine and the dancer.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

struct DemoCommand {
  const char* action;
  const char* modifier;
  const char* direction;
};

// Demo command key -> the command pressed.
inline const std::map<std::string, DemoCommand>& demo_commands() {
  static const std::map<std::string, DemoCommand> table = {
      {"toprock", {"toprock", "", "neutral"}}, {"footwork", {"footwork", "", "neutral"}},
      {"freeze", {"freeze", "", "neutral"}},   {"cc", {"footwork", "mod_b", "neutral"}},
      {"power", {"power", "", "neutral"}},     {"backspin", {"power", "", "down"}},
      {"rise", {"toprock", "", "down"}},
  };
  return table;
}

using DemoPath = std::vector<std::pair<std::string, std::string>>;  // command key, move reached

struct StudioDemo {
  const char* label;
  DemoPath path;
};

inline const std::vector<StudioDemo>& studio_demos() {
  static const std::vector<StudioDemo> demos = {
      {"Toprock", {{"toprock", "zel.toprock"}}},
      {"Six-Step", {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}}},
      {"Baby Freeze", {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}, {"freeze", "zel.baby_freeze"}}},
      {"Windmill", {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}, {"power", "zel.windmill"}}},
      {"Backspin",
       {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}, {"power", "zel.windmill"}, {"backspin", "zel.backspin"}}},
      {"CC", {{"toprock", "zel.toprock"}, {"footwork", "zel.six_step"}, {"cc", "zel.cc"}}},
      {"Levantar", {{"footwork", "zel.six_step"}, {"rise", "zel.get_up"}}},
  };
  return demos;
}

}  // namespace zel::test
