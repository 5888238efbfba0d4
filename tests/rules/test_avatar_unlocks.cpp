/*
 * Checks who may wear which avatar part: the status given to a part, which statuses allow it to be
 * equipped, and how a look is corrected when it holds parts the player lacks. The tests fill two
 * sets, one of mission ids and one of part ids, and hand AvatarConfig callbacks that look ids up
 * in them. The expected values follow from the unlock entries of the fixture's small catalog.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules/avatar_config.hpp"
#include "test_avatar_fixture.hpp"

namespace zel {
namespace {

class AvatarUnlockTest : public test::AvatarCatalogTest {
 protected:
  std::set<std::string> completed;
  std::set<std::string> held;

  // The lambda captures this and reads the set when it is called, so ids added after the query was
  // made still count. It must not be kept beyond the test object.
  MissionCompletedQuery completed_query() const {
    return [this](const std::string& id) { return completed.count(id) > 0; };
  }
  PartHeldQuery held_query() const {
    return [this](const std::string& id) { return held.count(id) > 0; };
  }
};

// When two sources apply, their order matters: the beanie with its mission done reads earned even
// if it is also held, and owned appears when the mission is still open. The event part without
// being held is unavailable, not locked.
TEST_F(AvatarUnlockTest, PartStatus) {
  struct Row {
    const char* part;
    bool mission_done;  // the part's own mission ("ch1_m1" for the beanie)
    bool part_held;
    const char* status;
  };
  const Row rows[] = {
      {"hair.buzz", false, false, "available"},  // starter
      {"hair.buzz", true, true, "available"},
      {"headwear.beanie", true, false, "earned"},  // mission
      {"headwear.beanie", true, true, "earned"},
      {"headwear.beanie", false, true, "owned"},
      {"headwear.beanie", false, false, "locked"},
      {"top.jersey", true, true, "owned"},  // event
      {"top.jersey", true, false, "unavailable"},
      {"top.vest", false, true, "owned"},  // no unlock entry
      {"top.vest", true, false, "locked"},
      {"top.cape", false, true, "owned"},  // not in the catalog
      {"top.cape", false, false, "locked"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.part) + (r.mission_done ? " done" : "") + (r.part_held ? " held" : ""));
    completed.clear();
    held.clear();
    // The mission is set whatever part the row tests, so the jersey and vest rows also show that
    // an unrelated mission changes nothing.
    if (r.mission_done) completed.insert("ch1_m1");
    if (r.part_held) held.insert(r.part);
    EXPECT_EQ(AvatarConfig::part_status(r.part, completed_query(), held_query()), r.status);
  }
  // Another mission completed does not earn the beanie; without a held query nothing is held.
  completed = {"ch1_m2"};
  EXPECT_EQ(AvatarConfig::part_status("headwear.beanie", completed_query()), "locked");
  EXPECT_EQ(AvatarConfig::part_status("top.jersey", completed_query()), "unavailable");
  EXPECT_EQ(AvatarConfig::part_status("hair.afro", completed_query()), "earned");
}

TEST_F(AvatarUnlockTest, Equippable) {
  for (const char* s : {"available", "earned", "owned"}) EXPECT_TRUE(AvatarConfig::is_equippable(s)) << s;
  // Names are compared exactly: Owned with a capital is refused, and so is the empty string.
  for (const char* s : {"locked", "unavailable", "", "Owned"}) EXPECT_FALSE(AvatarConfig::is_equippable(s)) << s;
}

TEST_F(AvatarUnlockTest, EnforceOwnership) {
  AvatarLook look = AvatarConfig::defaults("bboy_modular");
  look.parts["hair"] = "hair.afro";            // mission ch1_m2
  look.parts["headwear"] = "headwear.beanie";  // mission ch1_m1
  look.parts["top"] = "top.jersey";            // event
  // A colour for a slot the defaults leave out, to see whether it goes when the slot goes.
  look.colors["headwear"] = "#222222";

  struct Row {
    const char* name;
    std::set<std::string> done;
    std::set<std::string> parts_held;
    const char* hair;
    const char* headwear;  // "" when the slot is left out
    const char* top;
  };
  const Row rows[] = {
      {"nothing unlocked", {}, {}, "hair.buzz", "", "top.tee"},
      {"missions completed", {"ch1_m1", "ch1_m2"}, {}, "hair.afro", "headwear.beanie", "top.tee"},
      {"parts held", {}, {"hair.afro", "headwear.beanie", "top.jersey"}, "hair.afro", "headwear.beanie", "top.jersey"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    completed = r.done;
    held = r.parts_held;
    AvatarLook out = AvatarConfig::enforce_ownership(look, completed_query(), held_query());
    EXPECT_EQ(out.parts["hair"], r.hair);
    EXPECT_EQ(out.parts["top"], r.top);
    if (*r.headwear) {
      EXPECT_EQ(out.parts["headwear"], r.headwear);
      EXPECT_EQ(out.colors["headwear"], "#222222");
    } else {
      // The default gives no headwear: the slot and its colour are left out.
      EXPECT_EQ(out.parts.count("headwear"), 0u);
      // Uses count because indexing with [] would add the very key that should be missing.
      EXPECT_EQ(out.colors.count("headwear"), 0u);
    }
    // The colour belongs to the slot and not to the part: with jersey or tee, the top keeps the
    // default #dba830.
    EXPECT_EQ(out.colors["top"], "#dba830");
    EXPECT_EQ(AvatarConfig::validate(out), std::vector<std::string>{});
  }
  // No held query: only what the missions give.
  completed = {"ch1_m1"};
  AvatarLook out = AvatarConfig::enforce_ownership(look, completed_query());
  EXPECT_EQ(out.parts["headwear"], "headwear.beanie");
  EXPECT_EQ(out.parts["hair"], "hair.buzz");
  EXPECT_EQ(out.parts["top"], "top.tee");
}

// The look starts from bgirl_modular but names an alias of another base, so the alias has to be
// resolved before parts can be judged against the base and replaced by its defaults.
TEST_F(AvatarUnlockTest, EnforceOwnershipSanitisesFirst) {
  AvatarLook look = AvatarConfig::defaults("bgirl_modular");
  look.base = "bboy_v2";            // an alias
  look.parts["top"] = "top.vest";   // no unlock entry, not held: back to the default top
  look.colors["shoes"] = "#FFFFFF";
  AvatarLook out = AvatarConfig::enforce_ownership(look, completed_query(), held_query());
  EXPECT_EQ(out.base, "bboy_modular");
  EXPECT_EQ(out.parts["top"], "top.tee");
  // The braids list bboy_modular and are a starter part, so they outlive the change of base.
  EXPECT_EQ(out.parts["hair"], "hair.braids");
  EXPECT_EQ(out.colors["shoes"], "#ffffff");
  EXPECT_EQ(AvatarConfig::validate(out), std::vector<std::string>{});
}

}  // namespace
}  // namespace zel
