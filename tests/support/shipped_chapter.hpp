#pragma once
// The packaged chapter animation catalog with every package loaded, read once per test run.
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"

namespace zel::test {

inline const ChapterAnimationCatalog& shipped_chapter() {
  static const ChapterAnimationCatalog catalog = [] {
    ChapterAnimationCatalog c;
    const auto path = paths::packaged("game/data/animation/chapter_01.json");
    EXPECT_TRUE(path && c.open(path->string())) << c.error;
    EXPECT_TRUE(c.load_all()) << c.error;
    return c;
  }();
  return catalog;
}

}  // namespace zel::test
