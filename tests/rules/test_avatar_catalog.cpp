// Checks on the packaged avatar parts catalog: the ids the game names, and the authoring rules
// that keep every repaired look valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "rules/avatar_config.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using Strings = std::vector<std::string>;

// AvatarConfig keeps its catalog and its review switch in static state that the whole test program
// shares. The fixture therefore puts both back around each test, so the tests can run in any order
// and next to suites that load another catalog.
class PackagedAvatarCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the check because an earlier suite may have left another catalog path set. If
    // the check then fails, googletest skips the test body, so no test goes on to index an empty
    // catalog.
    AvatarConfig::reset_catalog();
    ASSERT_TRUE(AvatarConfig::catalog_available());
  }
  void TearDown() override {
    AvatarConfig::reset_catalog();
    // DefaultsAreValidAndWearable ends its loop with the switch on. Left that way, a later count
    // of review-only builders would find none.
    AvatarConfig::set_include_review(false);
  }
  // The reference points into the catalog that AvatarConfig holds, so don't keep it across a call
  // that reloads the catalog.
  static const Json& section(const char* key) { return AvatarConfig::catalog()[key]; }
  static bool has(const Strings& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  }
};

TEST_F(PackagedAvatarCatalog, BasesTheGameNames) {
  struct Row {
    const char* base;
    const char* kind;
    const char* prefix;
  };
  const Row rows[] = {
      {"bboy", "premade", "bboy"},
      {"bgirl", "premade", "bgirl"},
      {"bgirl_brasil", "premade", "bgirl_brasil"},
      {"farialimer", "premade", "farialimer"},
      {"tavico", "premade", "tavico"},
      {"bboy_modular", "modular", "bboy"},  // the spectators name meshes after "bboy" and "bgirl"
      {"bgirl_modular", "modular", "bgirl"},
      {"builder_masculino", "builder", "builder_masculino"},
      {"builder_feminino", "builder", "builder_feminino"},
  };
  const Strings bases = AvatarConfig::bases();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.base);
    // An ASSERT, since the next lines index this base's entry directly. A missing base ends the
    // test and leaves the remaining rows unchecked.
    ASSERT_TRUE(has(bases, r.base));
    EXPECT_EQ(json::get_str(section("bases")[r.base], "kind"), r.kind);
    EXPECT_EQ(AvatarConfig::mesh_prefix(r.base), r.prefix);
    EXPECT_FALSE(json::get_str(section("bases")[r.base], "label").empty());
  }
  // One builder is review-only and plays as a public base meanwhile.
  const Strings shown = AvatarConfig::public_bases();
  // Counts the builders that bases() lists but public_bases() does not. The exact count after the
  // loop also keeps the loop from passing without having checked anything.
  int review_builders = 0;
  for (const std::string& b : bases) {
    if (!AvatarConfig::is_builder(b) || has(shown, b)) continue;
    ++review_builders;
    const std::string fallback = json::get_str(section("bases")[b], "fallback_base");
    EXPECT_TRUE(has(shown, fallback)) << b;
    EXPECT_EQ(AvatarConfig::for_play(AvatarConfig::defaults(b)).base, fallback);
  }
  EXPECT_EQ(review_builders, 1);
  // Targets must be real bases and aliases must not be, so an alias can neither hide a base nor
  // lead to another alias.
  for (const auto& [alias, target] : section("base_aliases").items()) {
    EXPECT_TRUE(has(bases, json::as_str(target))) << alias;
    EXPECT_FALSE(has(bases, alias)) << alias;
  }
}

TEST_F(PackagedAvatarCatalog, SlotsTonesAndPalettes) {
  const Strings slots = AvatarConfig::slots();
  EXPECT_TRUE(has(slots, "hair"));
  EXPECT_TRUE(has(slots, "headwear"));
  // A builder's reference hair colour must survive compaction.
  EXPECT_FALSE(AvatarConfig::omitted_when_none("hair"));
  EXPECT_EQ(AvatarConfig::skin_ids(), (Strings{"pele_1", "pele_2", "pele_3", "pele_4", "pele_5", "pele_6"}));
  // White is what skin_color() returns for an id it doesn't know, so a tone authored as pure white
  // would fail here as well.
  for (const std::string& id : AvatarConfig::skin_ids()) EXPECT_NE(AvatarConfig::skin_color(id), "#ffffff") << id;
  for (const auto& [slot, entry] : section("slots").items()) {
    SCOPED_TRACE(slot);
    EXPECT_FALSE(json::get_str(entry, "label").empty());
    // The slot holds only the name of its palette. Emptiness is checked first because the colour
    // loop below would pass on an empty list.
    const Json palette = json::get_array(section("palettes"), json::get_str(entry, "palette"));
    EXPECT_FALSE(palette.empty());
    for (const Json& c : palette) EXPECT_TRUE(AvatarConfig::is_color(c)) << c;
  }
  for (const std::string& b : AvatarConfig::bases()) {
    if (!AvatarConfig::is_builder(b)) continue;
    // Builders need both colours: the natural skin is drawn in the reference skin colour, and the
    // reference hair colour fills in when the defaults give none.
    for (const char* key : {"skin", "hair"}) {
      EXPECT_TRUE(AvatarConfig::is_color(section("bases")[b]["reference_colors"][key])) << b << " " << key;
    }
  }
}

TEST_F(PackagedAvatarCatalog, PartsAndTheirUnlocks) {
  const Strings slots = AvatarConfig::slots();
  const Strings bases = AvatarConfig::bases();
  // A part unlocked by any other mission fails until its id is added here.
  const std::set<std::string> missions{"ch1_m1", "ch1_m2", "ch1_m3", "ch1_m4", "ch1_m5"};
  // Collects the unlock types seen, so the comparison after the loop also fails when the last part
  // of one type is removed.
  std::set<std::string> types;
  for (const auto& [id, part] : section("parts").items()) {
    SCOPED_TRACE(id);
    const std::string slot = json::get_str(part, "slot");
    EXPECT_TRUE(has(slots, slot));
    // Searching from position 0 makes this a prefix test: "hair.buzz" gives 0 for the slot "hair"
    // and npos for "top".
    EXPECT_EQ(id.rfind(slot + ".", 0), 0u);  // "slot.name"
    const Json meshes = json::get_array(part, "meshes");
    EXPECT_FALSE(meshes.empty());
    // The placeholder lets one part serve several bodies. Without it the mesh name would be the
    // same on every base.
    for (const Json& m : meshes) EXPECT_NE(json::as_str(m).find("{base}"), std::string::npos) << m;
    for (const Json& b : json::get_array(part, "bases")) EXPECT_TRUE(has(bases, json::as_str(b))) << b;
    const Json unlock = json::get_object(part, "unlock");
    const std::string type = json::get_str(unlock, "type");
    types.insert(type);
    EXPECT_TRUE(type == "starter" || type == "mission" || type == "event") << type;
    if (type == "mission") {
      EXPECT_EQ(missions.count(json::get_str(unlock, "mission")), 1u);
    }
  }
  EXPECT_EQ(types, (std::set<std::string>{"starter", "mission", "event"}));

  // What the spectators wear and what the studio's outfit step puts on both modular bases.
  for (const char* id : {"hair.buzz", "hair.afro", "hair.twists", "hair.ponytail", "hair.bun", "hair.braids", "top.tee",
                         "top.tank", "top.long", "bottom.jeans", "bottom.track", "shoes.high", "shoes.runner",
                         "headwear.cap"}) {
    // An unknown id yields an empty object here, so the mesh check also catches a part that was
    // renamed or removed.
    const Json part = AvatarConfig::part(id);
    EXPECT_FALSE(json::get_array(part, "meshes").empty()) << id;
    EXPECT_FALSE(json::get_bool(part, "pending")) << id;
  }
  for (const char* base : {"bboy_modular", "bgirl_modular"}) {
    EXPECT_TRUE(has(AvatarConfig::parts_for(base, "top"), "top.long")) << base;
    EXPECT_TRUE(has(AvatarConfig::parts_for(base, "bottom"), "bottom.jeans")) << base;
    EXPECT_TRUE(has(AvatarConfig::parts_for(base, "headwear"), "headwear.beanie")) << base;
  }
  // Checks only that each style is offered on this body. The other body may offer it too.
  for (const char* id : {"hair.buzz", "hair.afro", "hair.twists"}) {
    EXPECT_TRUE(has(AvatarConfig::parts_for("bboy_modular", "hair"), id)) << id;
  }
  for (const char* id : {"hair.ponytail", "hair.bun", "hair.braids"}) {
    EXPECT_TRUE(has(AvatarConfig::parts_for("bgirl_modular", "hair"), id)) << id;
  }
}

TEST_F(PackagedAvatarCatalog, StudioOutfitIsWearableOnAFreshProgress) {
  // The studio's review capture dresses both modular bases in this outfit before any mission is
  // played; a part that is still locked would be refused and the shot would miss it.
  const MissionCompletedQuery nothing_done = [](const std::string&) { return false; };
  const struct {
    const char* slot;
    const char* part;
  } outfit[] = {{"top", "top.long"}, {"bottom", "bottom.jeans"}, {"headwear", "headwear.beanie"}};
  for (const char* base : {"bboy_modular", "bgirl_modular"}) {
    SCOPED_TRACE(base);
    // Starts from the complete defaults, so only the three slots written below differ from a look
    // known to be valid.
    Json dressed = AvatarConfig::defaults(base).to_dict();
    for (const auto& [slot, part] : outfit) {
      EXPECT_TRUE(AvatarConfig::is_equippable(AvatarConfig::part_status(part, nothing_done))) << part;
      dressed["parts"][slot] = part;
    }
    const SanitizedLook look = AvatarConfig::sanitize(dressed);
    EXPECT_EQ(look.dropped, Strings{});
    // sanitize() takes no progress and so can only judge whether a part fits. Whether it is
    // unlocked is decided here, and an unchanged look means nothing was taken off.
    EXPECT_EQ(AvatarConfig::enforce_ownership(look.config, nothing_done), look.config);
  }
}

TEST_F(PackagedAvatarCatalog, DefaultsAreValidAndWearable) {
  const MissionCompletedQuery nothing_done = [](const std::string&) { return false; };
  for (bool review : {false, true}) {
    AvatarConfig::set_include_review(review);
    // Goes through bases() and not public_bases(), so hidden bases need valid defaults too.
    for (const std::string& base : AvatarConfig::bases()) {
      SCOPED_TRACE(base);
      const AvatarLook look = AvatarConfig::defaults(base);
      EXPECT_EQ(look.base, base);
      EXPECT_EQ(AvatarConfig::validate(look), Strings{});
      const SanitizedLook again = AvatarConfig::sanitize(look.to_dict());
      EXPECT_EQ(again.config, look);
      EXPECT_EQ(again.dropped, Strings{});
      EXPECT_EQ(AvatarConfig::validate(AvatarConfig::for_play(look)), Strings{});
      // Every slot that is not left out when empty is listed, and every part is a starter part.
      const Json raw = section("defaults")[base];
      // Reads the authored JSON and not look.parts, so a slot left out of the file fails whatever
      // defaults() makes of it.
      for (const std::string& slot : AvatarConfig::slots()) {
        if (AvatarConfig::omitted_when_none(slot)) continue;
        EXPECT_TRUE(raw["parts"].contains(slot)) << slot;
      }
      for (const auto& [slot, id] : look.parts) {
        if (id == AvatarConfig::NONE) continue;
        EXPECT_EQ(AvatarConfig::part_status(id, nothing_done), "available") << id;
      }
      EXPECT_EQ(AvatarConfig::enforce_ownership(look, nothing_done), look);
    }
  }
}

TEST_F(PackagedAvatarCatalog, FullestLookFitsTheByteLimit) {
  // Longest base, skin and part ids with a colour in every slot: an upper bound of any look.
  auto longest = [](const Strings& ids) {
    std::string best;
    for (const std::string& id : ids) {
      // The strict comparison keeps the first of several equally long ids. An empty list gives an
      // empty string.
      if (id.size() > best.size()) best = id;
    }
    return best;
  };
  // skin_ids() lists only the tones, yet builders also accept the natural skin, so its id has to
  // be added before measuring.
  Strings skins = AvatarConfig::skin_ids();
  skins.emplace_back(AvatarConfig::NATURAL_SKIN);
  // Built as raw JSON because the combination need not be a valid look. Only its length counts.
  Json look = {{"schema", AvatarConfig::SCHEMA}, {"version", AvatarConfig::VERSION},
               {"base", longest(AvatarConfig::bases())}, {"skin", longest(skins)},
               {"parts", Json::object()}, {"colors", Json::object()}};
  for (const std::string& slot : AvatarConfig::slots()) {
    Strings ids;
    // Takes every part of the slot, whatever its bases or unlock, which can only raise the bound.
    for (const auto& [id, part] : section("parts").items()) {
      if (json::get_str(part, "slot") == slot) ids.push_back(id);
    }
    look["parts"][slot] = longest(ids);
    // Every accepted colour has seven characters, so any one gives the right length.
    look["colors"][slot] = "#000000";
  }
  EXPECT_LE(AvatarConfig::to_json(look).size(), AvatarConfig::MAX_BYTES) << AvatarConfig::to_json(look);
}

TEST_F(PackagedAvatarCatalog, MigratesOldPremadeLooksWithParts) {
  // The parts belong to the modular body while the base names a premade one. Migration must follow
  // the parts and give back the complete modular look.
  Json old = AvatarConfig::defaults("bboy_modular").to_dict();
  old["base"] = "morvello";
  EXPECT_EQ(AvatarConfig::migrate_saved(old), AvatarConfig::defaults("bboy_modular"));
  old["base"] = "bgirl";
  // The skin and colours are still those of "bboy_modular", which is why only the base is compared
  // below.
  old["parts"] = {{"hair", "hair.bun"}};
  EXPECT_EQ(AvatarConfig::migrate_saved(old).base, "bgirl_modular");
}

TEST(AvatarCatalogMissing, EveryLookBecomesTheBboyDefaults) {
  test::TempDir dir;
  console::Capture quiet;
  AvatarConfig::set_catalog_path(dir / "missing.json");
  EXPECT_FALSE(AvatarConfig::catalog_available());
  // Asks for another base on purpose: with no catalog, the answer is the "bboy" look with empty
  // parts and colours.
  const AvatarLook expected = AvatarConfig::defaults("bgirl_modular");
  EXPECT_EQ(AvatarConfig::to_json(expected),
            R"({"base":"bboy","colors":{},"parts":{},"schema":"zel.avatar_config","skin":"pele_1","version":1})");
  // Even "{}" must report "base" here, whereas with a loaded catalog an empty object becomes the
  // defaults with nothing reported.
  for (const char* text : {R"({})", R"({"version":1,"base":"bgirl_modular","skin":"pele_3"})", R"("x")"}) {
    SCOPED_TRACE(text);
    SanitizedLook s = AvatarConfig::sanitize(json::parse(text).value_or(Json()));
    EXPECT_EQ(s.config, expected);
    EXPECT_TRUE(std::find(s.dropped.begin(), s.dropped.end(), "base") != s.dropped.end());
  }
  // This test has no fixture, so it restores the packaged catalog itself. The checks above are
  // EXPECTs, so a failing one doesn't skip this line.
  AvatarConfig::reset_catalog();
  EXPECT_TRUE(AvatarConfig::catalog_available());
}

}  // namespace
}  // namespace zel
