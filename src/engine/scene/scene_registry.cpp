/*
 * Maps paths to factories and builds a new scene on each request, handing ownership to the caller.
 */
#include "engine/scene/scene_registry.hpp"

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/scene/node.hpp"

namespace zel {

void SceneRegistry::add(std::string path, Factory factory) {
  // An empty path or factory is ignored without a message, so a stored factory can always be
  // called.
  if (path.empty() || !factory) return;
  _factories[std::move(path)] = std::move(factory);
}

bool SceneRegistry::remove(std::string_view path) {
  // The map's std::less<> lets a string_view be looked up without building a std::string.
  auto it = _factories.find(path);
  if (it == _factories.end()) return false;
  _factories.erase(it);
  return true;
}

bool SceneRegistry::has(std::string_view path) const { return _factories.find(path) != _factories.end(); }

std::vector<std::string> SceneRegistry::paths() const {
  std::vector<std::string> out;
  for (const auto& [path, f] : _factories) out.push_back(path);
  return out;
}

std::unique_ptr<Node> SceneRegistry::instance(std::string_view path) const {
  auto it = _factories.find(path);
  if (it == _factories.end()) {
    // A string_view need not end in a zero byte, so its length is passed along.
    console::error(strf("SceneRegistry: cena não registrada: %.*s", int(path.size()), path.data()));
    return nullptr;
  }
  std::unique_ptr<Node> scene = it->second();
  if (!scene) console::error(strf("SceneRegistry: a cena %s não foi construída", it->first.c_str()));
  return scene;
}

}  // namespace zel
