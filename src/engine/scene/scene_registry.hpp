#pragma once
// Scenes by path: each scene the game can show ("game/scenes/main", "game/scenes/dancer", ...)
// is registered once with a factory that builds it in code; instancing a path builds a fresh
// copy, which the caller owns (to switch to it, or to add it under a node of its own).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

class Node;

class SceneRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Node>()>;

  // Registers (or replaces) the factory of a path.
  void add(std::string path, Factory factory);
  bool remove(std::string_view path);
  bool has(std::string_view path) const;
  std::vector<std::string> paths() const;  // sorted
  // A new instance of the scene; null with an error line when the path is not registered or
  // its factory builds nothing.
  std::unique_ptr<Node> instance(std::string_view path) const;

 private:
  std::map<std::string, Factory, std::less<>> _factories;
};

}  // namespace zel
