/*
 * Checks BboyRoster on a small inline roster, on a deliberately broken one, on unreadable files
 * and on the roster that load_default finds. The roster does not hold the list of moves: callers
 * pass a catalog, and the results are filtered and ordered by it. The tests pin the fallbacks for
 * unknown ids and absent fields, the approval rule for signature clips, the story unlock rule and
 * the exact messages of validate.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "rules/bboy_roster.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// The order matters: moveset rows and allowed moves are expected in this sequence, and the tests
// index rows by it.
const std::vector<std::string> CATALOG = {"ready", "zel.toprock", "zel.six_step", "zel.windmill"};

// Tavico has one signature that is approved, one captured and one with no fields. Aluna lacks a
// display name and uses story unlocks. Rival has no presence block. The tests below rely on these
// gaps, so filling one in changes what they cover.
BboyRoster fixture() {
  return BboyRoster::from_dict(*json::parse(R"({
    "schema": "bboy_roster_v1",
    "base_movesets": {"core": {}},
    "bboys": [
      {"id": "tavico", "kind": "mentor", "display_name": "Bboy Tavico",
       "moveset": {"base": "core", "signature": {
         "zel.windmill": {"status": "approved", "clip": "tavico.windmill"},
         "zel.toprock": {"status": "captured", "clip": "tavico.toprock"},
         "zel.six_step": {}}},
       "presence": {"cpu_always_available": true, "label": "Mentor"}},
      {"id": "aluna", "kind": "player", "moveset": {"base": "core", "story_unlocks": true},
       "presence": {"cpu_always_available": true}},
      {"id": "rival", "kind": "cpu", "display_name": "Rival", "moveset": {"base": "core"}}
    ]})"));
}

TEST(BboyRoster, LookupsAndDisplayNames) {
  BboyRoster r = fixture();
  EXPECT_EQ(r.ids(), (std::vector<std::string>{"tavico", "aluna", "rival"}));
  EXPECT_TRUE(r.has("rival"));
  EXPECT_FALSE(r.has("nobody"));
  EXPECT_TRUE(r.entry("nobody").empty());
  EXPECT_EQ(r.display_name("tavico"), "Bboy Tavico");
  // Without a display name the id is shown, and an id missing from the roster is echoed back the
  // same way.
  EXPECT_EQ(r.display_name("aluna"), "aluna");
  EXPECT_EQ(r.display_name("nobody"), "nobody");
  auto partners = r.cpu_partners();
  // Rival is left out although its kind is cpu, because it does not declare cpu_always_available.
  // The size is asserted first since the next line indexes the second partner.
  ASSERT_EQ(partners.size(), 2u);
  EXPECT_EQ(json::get_str(partners[1], "id"), "aluna");
  // The core moveset is an empty object, which stands for the whole catalog rather than for no
  // moves.
  EXPECT_EQ(r.base_move_ids(CATALOG), CATALOG);
}

TEST(BboyRoster, SignatureClipsCountOnlyWhenApproved) {
  BboyRoster r = fixture();
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"tavico", "zel.windmill", "tavico.windmill"},
      {"tavico", "zel.toprock", ""},  // captured, not approved
      {"tavico", "zel.six_step", ""},
      {"tavico", "zel.get_up", ""},
      {"nobody", "zel.windmill", ""},
  };
  for (const auto& [id, move, clip] : cases) EXPECT_EQ(r.signature_clip(id, move), clip) << id << " " << move;

  // There is one row per catalog move. An unapproved signature keeps source base and hides its
  // clip, but its status still shows: toprock is captured, and six_step, which has no status,
  // reads as planned. A move without a signature has an empty status.
  Json rows = r.moveset("tavico", CATALOG);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(json::dump(rows[0]), R"({"move_id":"ready","source":"base","clip":"","status":""})");
  EXPECT_EQ(json::dump(rows[1]), R"({"move_id":"zel.toprock","source":"base","clip":"","status":"captured"})");
  EXPECT_EQ(json::dump(rows[2]), R"({"move_id":"zel.six_step","source":"base","clip":"","status":"planned"})");
  EXPECT_EQ(json::dump(rows[3]),
            R"({"move_id":"zel.windmill","source":"signature","clip":"tavico.windmill","status":"approved"})");
}

TEST(BboyRoster, AllowedMovesFollowStoryUnlocks) {
  BboyRoster r = fixture();
  EXPECT_EQ(r.allowed_moves("tavico", CATALOG), CATALOG);
  EXPECT_EQ(r.allowed_moves("nobody", CATALOG), CATALOG);
  // With story unlocks on and nothing learned, no move is allowed. Tavico, who lacks the flag, and
  // an unknown id both get the full catalog.
  EXPECT_TRUE(r.allowed_moves("aluna", CATALOG).empty());
  // Learned moves come back in catalog order, and unknown ones are ignored.
  EXPECT_EQ(r.allowed_moves("aluna", CATALOG, {"zel.windmill", "zel.flare", "ready"}),
            (std::vector<std::string>{"ready", "zel.windmill"}));
}

TEST(BboyRoster, ValidateReportsEachProblemInOrder) {
  BboyRoster r = BboyRoster::from_dict(*json::parse(R"({
    "schema": "bboy_roster_v0",
    "base_movesets": {"core": {}},
    "bboys": [
      {"id": "a", "kind": "mentor", "moveset": {"base": "core"}},
      {"id": "a", "kind": "alien", "moveset": {"base": "none", "signature": {
        "zel.flare": {"status": "approved"}, "zel.toprock": {"status": "done", "clip": "x"}}}},
      {"kind": "cpu", "moveset": {"base": "core"}}
    ]})"));
  // The list is compared whole, so order and wording both count. The first entry is valid and adds
  // nothing. The second yields six messages, two of them for zel.flare, which is outside the
  // catalog and also approved without a clip. The third has no id, so its message ends in an empty
  // one.
  EXPECT_EQ(r.validate(CATALOG), (std::vector<std::string>{
                                     "schema desconhecido",
                                     "id vazio ou repetido: a",
                                     "a: kind inválido",
                                     "a: moveset base inexistente",
                                     "a: assinatura de movimento fora do catálogo: zel.flare",
                                     "a: assinatura aprovada sem clipe em zel.flare",
                                     "a: status inválido em zel.toprock",
                                     "id vazio ou repetido: ",
                                 }));
  // The later duplicate replaces the earlier one in the index.
  EXPECT_EQ(json::get_str(r.entry("a"), "kind"), "alien");
}

TEST(BboyRoster, UnreadableFilesGiveAnEmptyRoster) {
  test::TempDir dir;
  // An empty file, valid JSON that is not an object, and malformed JSON must all end in the same
  // empty roster.
  for (const char* text : {"", "[1,2]", "{bad"}) {
    BboyRoster r = BboyRoster::load_from_file(dir.write("r.json", text).string());
    EXPECT_TRUE(r.ids().empty());
    EXPECT_TRUE(r.cpu_partners().empty());
    // With no entry for the id, the unrestricted fallback applies, so a missing roster does not
    // lock any move.
    EXPECT_EQ(r.allowed_moves("tavico", CATALOG), CATALOG);
    EXPECT_EQ(r.signature_clip("tavico", "zel.windmill"), "");
  }
  EXPECT_TRUE(BboyRoster::load_from_file((dir / "absent.json").string()).ids().empty());
}

TEST(BboyRoster, ShippedRosterHasTheMentorAsPartner) {
  BboyRoster r = BboyRoster::load_default();
  ASSERT_TRUE(r.has("tavico"));
  Json tavico = r.entry("tavico");
  EXPECT_EQ(json::get_str(tavico, "kind"), "mentor");
  // The fallback passed is true, so the check fails if the key is absent: the shipped entry must
  // say false explicitly.
  EXPECT_FALSE(json::get_bool(json::get_object(tavico, "moveset"), "story_unlocks", true));
  ASSERT_FALSE(r.cpu_partners().empty());
  EXPECT_EQ(json::get_str(r.cpu_partners()[0], "id"), "tavico");
  // Signatures outside the catalog are reported by validate, so a shipped signature for a move not
  // listed here would break the next check.
  const std::vector<std::string> chapter = {"ready", "zel.toprock", "zel.six_step", "zel.cc", "zel.baby_freeze",
                                            "zel.windmill", "zel.backspin", "zel.get_up"};
  EXPECT_TRUE(r.validate(chapter).empty());
  // No signature clip is generated, so none may be approved (no clip swap).
  for (const auto& m : chapter) EXPECT_EQ(r.signature_clip("tavico", m), "") << m;
}

}  // namespace
}  // namespace zel
