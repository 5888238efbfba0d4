#pragma once
// The player's progress at a mission of the shipped story: every mission leading to it
// completed.
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"

namespace zel::test {

inline StoryProgress progress_before(const StoryCatalog& story, const std::string& mission_id) {
  StoryProgress progress;
  std::vector<std::string> todo = {mission_id};
  std::set<std::string> done;
  while (!todo.empty()) {
    const std::string id = todo.back();
    todo.pop_back();
    for (const Json& pre : json::get_array(story.mission(id), "prerequisites")) {
      if (done.insert(json::as_str(pre)).second) todo.push_back(json::as_str(pre));
    }
  }
  for (const std::string& id : done) progress.complete_mission(story, id, Json::object(), 1);
  return progress;
}

}  // namespace zel::test
