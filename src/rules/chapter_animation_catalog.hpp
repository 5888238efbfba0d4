#pragma once
// One story chapter's move data: a small index file listing move packages, and one package
// file per entry beside it. Loading checks structure and hard size limits; `validate` lists
// every consistency problem as a Portuguese line; `restricted` derives the copy a player may
// use at a point of the story. Every map keeps the order of its file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

class ChapterAnimationCatalog {
 public:
  static constexpr int SCHEMA = 2;
  static constexpr int CURRENT_CHAPTER = 1;
  static constexpr std::int64_t INDEX_LIMIT_BYTES = 65536;
  static constexpr std::int64_t DEFAULT_PACKAGE_LIMIT_BYTES = 65536;
  static constexpr std::array<std::string_view, 2> REPETITIONS = {"loop", "once"};
  static constexpr std::array<std::string_view, 10> MOVE_FIELDS = {
      "label",  "category", "clip_id",  "duration_ms", "repetition",
      "stance", "phases",   "contacts", "transitions", "requirements"};

  // First failure of open or load_package; once set, later loads of new packages fail.
  std::string error;
  Json index = Json::object();
  std::string revision;
  std::string start_id;
  Json moves = Json::object();       // move id -> ChapterMove (with "id" and "package_id")
  Json clips = Json::object();       // clip id -> ChapterClip
  Json links = Json::object();       // link id -> ChapterLink
  Json package_of = Json::object();  // move id -> package id, every move the index lists
  std::vector<std::string> loaded_packages;
  std::int64_t loaded_bytes = 0;

  bool open(const std::string& index_path);
  bool load_package(const std::string& package_id);
  bool load_all();

  std::vector<std::string> validate() const;

  // A copy keeping the start move, the allowed moves and every "recovery" move, with
  // transitions, falls and entry clips pruned to the moves kept. It is never loaded further.
  ChapterAnimationCatalog restricted(const std::vector<std::string>& allowed) const;

  std::vector<std::string> unlocked(std::int64_t level) const;
  std::vector<std::string> future_moves(int chapter = CURRENT_CHAPTER) const;
  std::vector<std::string> player_moves(const std::vector<std::string>& learned = {},
                                        int chapter = CURRENT_CHAPTER) const;
  std::vector<std::string> undistributable_clips() const;

  // Convenience reads used by the adapter and the tests.
  const Json* move(std::string_view id) const;
  const Json* clip(std::string_view id) const;
  const Json* link(std::string_view id) const;
  bool has_move(std::string_view id) const { return move(id) != nullptr; }
  std::vector<std::string> move_ids() const;
  const std::string& index_folder() const { return _index_folder; }

 private:
  bool _fail(std::string message);
  // Reads a file within a size limit; sets the error and returns null when it cannot.
  std::optional<Json> _read_limited(const std::string& path, std::int64_t limit,
                                    std::int64_t* size_out);
  void _validate_move(const std::string& id, const Json& m, std::vector<std::string>& out) const;

  std::string _index_folder;
};

}  // namespace zel
