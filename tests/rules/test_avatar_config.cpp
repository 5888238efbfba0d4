/*
 * Runs AvatarConfig against the small catalog of the shared fixture, following a look from catalog
 * queries and defaults through lenient repair, strict validation, JSON text and migration to the
 * meshes and colours that are drawn. The tests are largely tables of input and expected output,
 * with SCOPED_TRACE naming the failing row; the sanitize rows become one test each. Expected lists
 * are compared in order, so they depend on the catalog's slot order, while the JSON text has
 * sorted keys. The catalog path and the review switch are static state, and tests that change them
 * leave the restoring to the fixture.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "rules/avatar_config.hpp"
#include "test_avatar_fixture.hpp"

namespace zel {
namespace {

using Strings = std::vector<std::string>;

// Gives these tests a suite name of their own. The catalog and helpers such as dir() and use()
// come from the shared fixture.
class AvatarConfigTest : public test::AvatarCatalogTest {};

// --- catalog queries ---------------------------------------------------------------------------

TEST_F(AvatarConfigTest, BaseKindsSlotsAndSkins) {
  // base_slots are the slots in which a base can wear parts, and color_slots those it can colour.
  // They differ for builders: "builder_a" wears only a top but colours its hair as well.
  struct Row {
    const char* base;
    bool premade, builder;
    Strings base_slots, color_slots, skins;
    const char* prefix;
    const char* profile;
  };
  // This order is neither alphabetical nor arbitrary: part lists, mesh lists, dropped fields and
  // validation messages follow it too.
  const Strings all{"hair", "headwear", "top", "shoes"};
  const Strings tones{"pele_1", "pele_2"};
  const Row rows[] = {
      {"bboy", true, false, {}, {}, tones, "bboy", ""},
      {"bboy_modular", false, false, all, all, tones, "bboy", "avatar_standard"},
      {"builder_a", false, true, {"top"}, {"hair", "top"}, {"natural", "pele_1", "pele_2"}, "builder_a", ""},
      {"builder_b", false, true, {"top"}, all, {"natural", "pele_1", "pele_2"}, "builder_b", ""},
      {"robot", false, false, {}, {}, tones, "robot", ""},  // not in the catalog
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.base);
    EXPECT_EQ(AvatarConfig::is_premade(r.base), r.premade);
    EXPECT_EQ(AvatarConfig::is_builder(r.base), r.builder);
    // A textured base is exactly one that is premade or a builder, so the row needs no column for
    // it.
    EXPECT_EQ(AvatarConfig::is_textured(r.base), r.premade || r.builder);
    EXPECT_EQ(AvatarConfig::base_slots(r.base), r.base_slots);
    EXPECT_EQ(AvatarConfig::color_slots(r.base), r.color_slots);
    EXPECT_EQ(AvatarConfig::skin_ids_for(r.base), r.skins);
    EXPECT_EQ(AvatarConfig::mesh_prefix(r.base), r.prefix);
    EXPECT_EQ(AvatarConfig::contact_profile(r.base), r.profile);
  }
  EXPECT_EQ(AvatarConfig::skin_ids(), tones);
  EXPECT_EQ(AvatarConfig::slots(), all);
  // Hidden bases such as "builder_b" and "mentor" are listed too. Filtering them is left to
  // public_bases().
  EXPECT_EQ(AvatarConfig::bases(), (Strings{"bboy", "bboy_modular", "bgirl_modular", "builder_a", "builder_b",
                                            "mentor", "farialimer", "farialimer_modular"}));
  EXPECT_TRUE(AvatarConfig::catalog_available());
  EXPECT_EQ(json::get_str(AvatarConfig::catalog()["bases"]["bboy"], "label"), "Pronto");
}

TEST_F(AvatarConfigTest, PartsForFollowsSlotBaseAndPending) {
  // The order of the parts is checked as well, and it is not alphabetical: "hair.buzz" comes
  // before "hair.afro". A part must name the base, the base must have the slot, and the part must
  // not be pending.
  struct Row {
    const char* base;
    const char* slot;
    Strings parts;
  };
  const Row rows[] = {
      {"bboy_modular", "hair", {"hair.buzz", "hair.braids", "hair.afro"}},
      {"bgirl_modular", "hair", {"hair.braids"}},
      {"bboy_modular", "headwear", {"headwear.cap", "headwear.beanie"}},  // the pending crown is never listed
      {"bboy_modular", "top", {"top.tee", "top.jersey", "top.vest"}},
      {"builder_a", "top", {"top.tee"}},
      {"builder_a", "shoes", {}},  // the part names the base, but the base has no shoes slot
      {"bboy", "top", {}},         // premade
      {"bboy_modular", "cape", {}},
      {"robot", "top", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.base) + "/" + r.slot);
    EXPECT_EQ(AvatarConfig::parts_for(r.base, r.slot), r.parts);
  }
}

TEST_F(AvatarConfigTest, SmallQueries) {
  EXPECT_TRUE(AvatarConfig::slot_optional("bboy", "hair"));           // optional everywhere
  EXPECT_TRUE(AvatarConfig::slot_optional("bboy_modular", "top"));    // the base's own optional slot
  EXPECT_FALSE(AvatarConfig::slot_optional("bgirl_modular", "top"));
  EXPECT_FALSE(AvatarConfig::slot_optional("bboy_modular", "shoes"));

  // One alias leads to a premade base and the other to a modular one. An id that is neither alias
  // nor base comes back unchanged, so callers still have to check that the result exists.
  EXPECT_EQ(AvatarConfig::canonical_base("morvello"), "bboy");
  EXPECT_EQ(AvatarConfig::canonical_base("bboy_v2"), "bboy_modular");
  EXPECT_EQ(AvatarConfig::canonical_base("robot"), "robot");

  // This is what decides whether a slot holding "none" disappears from a look. An unknown slot
  // answers false.
  EXPECT_TRUE(AvatarConfig::omitted_when_none("headwear"));
  EXPECT_FALSE(AvatarConfig::omitted_when_none("hair"));
  EXPECT_FALSE(AvatarConfig::omitted_when_none("cape"));

  EXPECT_EQ(AvatarConfig::reference_color("builder_a", "skin"), "#c08040");
  // "builder_b" answers white although its default hair colour is "#abcdef", so reference colours
  // are not taken from the defaults.
  EXPECT_EQ(AvatarConfig::reference_color("builder_b", "hair"), "#ffffff");
  EXPECT_EQ(AvatarConfig::reference_color("robot", "skin"), "#ffffff");

  EXPECT_EQ(json::get_str(AvatarConfig::part("top.tee"), "reference_color"), "#808080");
  // An unknown part gives an empty object and not null, so callers can read its fields in the
  // usual way.
  EXPECT_EQ(AvatarConfig::part("top.cape"), Json::object());
}

TEST_F(AvatarConfigTest, SkinColor) {
  // An empty base stands for a call without one. The base matters only to the natural skin:
  // "pele_2" has the same colour with and without "builder_a".
  struct Row {
    const char* id;
    const char* base;
    const char* color;
  };
  const Row rows[] = {
      {"natural", "", "#ffffff"},             // natural without a base
      {"natural", "builder_a", "#c08040"},    // the base's reference skin
      {"natural", "bboy_modular", "#ffffff"}, // a base without a reference skin
      {"pele_2", "", "#e0ac8a"},
      {"pele_2", "builder_a", "#e0ac8a"},
      {"pele_9", "", "#ffffff"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " on " + r.base);
    EXPECT_EQ(AvatarConfig::skin_color(r.id, r.base), r.color);
  }
}

TEST_F(AvatarConfigTest, PublicBasesAndReviewSwitch) {
  // Of the eight catalog bases three are missing here: "builder_b", "mentor" and
  // "farialimer_modular".
  const Strings shown{"bboy", "bboy_modular", "bgirl_modular", "builder_a", "farialimer"};
  // Also shows that the fixture starts with the switch off, which the list below depends on.
  EXPECT_FALSE(AvatarConfig::include_review());
  EXPECT_EQ(AvatarConfig::public_bases(), shown);
  AvatarConfig::set_include_review(true);
  // Only review-only builder bases are let in; the mentor and the draft stay out.
  EXPECT_EQ(AvatarConfig::public_bases(),
            (Strings{"bboy", "bboy_modular", "bgirl_modular", "builder_a", "builder_b", "farialimer"}));
}

// --- defaults ----------------------------------------------------------------------------------

TEST_F(AvatarConfigTest, Defaults) {
  // Comparing the complete compact text also catches a slot or colour that should have been left
  // out, which checks on single fields would miss.
  struct Row {
    const char* base;
    const char* compact;
  };
  const Row rows[] = {
      {"bboy", test::BBOY_DEFAULTS},
      {"robot", test::BBOY_DEFAULTS},
      // "headwear" holds "none": its part and its colour are left out.
      {"bboy_modular", test::BBOY_MODULAR_DEFAULTS},
      {"bgirl_modular",
       R"({"base":"bgirl_modular","colors":{"top":"#31868a"},"parts":{"hair":"hair.braids","headwear":"headwear.cap","shoes":"shoes.slide","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_1","version":1})"},
      // A builder without a default hair colour takes its reference hair colour, lower-cased.
      {"builder_a",
       R"({"base":"builder_a","colors":{"hair":"#3a2b1c","top":"#9a9a9a"},"parts":{"hair":"none","shoes":"none","top":"top.tee"},"schema":"zel.avatar_config","skin":"natural","version":1})"},
      {"builder_b",
       R"({"base":"builder_b","colors":{"hair":"#abcdef"},"parts":{"hair":"none","shoes":"none","top":"top.tee"},"schema":"zel.avatar_config","skin":"natural","version":1})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.base);
    AvatarLook look = AvatarConfig::defaults(r.base);
    EXPECT_EQ(AvatarConfig::to_json(look), r.compact);
    // Defaults have to pass the strict check themselves, because repaired looks take their missing
    // values from them.
    EXPECT_EQ(AvatarConfig::validate(look), Strings{});
  }
  EXPECT_EQ(AvatarConfig::defaults(), AvatarConfig::defaults("bboy"));
}

// --- sanitize ----------------------------------------------------------------------------------

struct SanitizeRow {
  // Becomes part of the test's name with other characters turned into underscores, so names have
  // to differ in more than punctuation. googletest rejects duplicates.
  const char* name;
  // Must be well-formed JSON, even where the row is about a wrong type.
  const char* input;
  const char* compact;  // nullptr: the "bboy" defaults
  // Compared in order: "base" or "skin", then parts and colours by slot, then unknown top-level
  // keys. Parts given as shoes, top, hair are reported as hair, top, shoes.
  Strings dropped;
};

// A wrong type, version or schema rejects the input as a whole: the "no version" row loses its
// valid "pele_2" too. After that, fields are repaired one by one, so an unknown base becomes
// "bboy" while the skin stays. A refused part or colour falls back to the base's default for that
// slot. Taking the hair or top off keeps its colour, but headwear set to "none" takes its colour
// along. Keys inside "parts" and "colors" that name no slot are ignored without a report.
const SanitizeRow SANITIZE_ROWS[] = {
    {"text", R"("bboy")", nullptr, {"entrada não é objeto"}},
    {"list", R"([1, 2])", nullptr, {"entrada não é objeto"}},
    {"empty object", R"({})", nullptr, {}},
    {"no version", R"({"base": "bgirl_modular", "skin": "pele_2"})", nullptr, {"versão/schema não suportado"}},
    {"version as text", R"({"version": "1", "base": "bgirl_modular"})", nullptr, {"versão/schema não suportado"}},
    {"version 2", R"({"version": 2, "base": "bgirl_modular"})", nullptr, {"versão/schema não suportado"}},
    {"other schema", R"({"schema": "zel.avatar", "version": 1, "base": "bgirl_modular"})", nullptr,
     {"versão/schema não suportado"}},
    {"schema not text", R"({"schema": 1, "version": 1})", nullptr, {"versão/schema não suportado"}},
    {"unknown base", R"({"version": 1, "base": "robot", "skin": "pele_2"})",
     R"({"base":"bboy","colors":{},"parts":{"hair":"none","shoes":"none","top":"none"},"schema":"zel.avatar_config","skin":"pele_2","version":1})",
     {"base"}},
    {"base not text", R"({"version": 1, "base": 7})", nullptr, {"base"}},
    {"alias and real version", R"({"version": 1.0, "base": "bboy_v2"})", test::BBOY_MODULAR_DEFAULTS, {}},
    {"colour case and bad colours",
     R"({"version": 1, "base": "bboy_modular",
         "colors": {"shoes": "#12345g", "top": "#ABCDEF", "hair": "123456", "headwear": "#12345", "cape": 1}})",
     R"({"base":"bboy_modular","colors":{"hair":"#141110","shoes":"#f4f1ea","top":"#abcdef"},"parts":{"hair":"hair.buzz","shoes":"shoes.high","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_2","version":1})",
     {"colors.hair", "colors.headwear", "colors.shoes"}},
    {"colours too long or not text", R"({"version": 1, "base": "bboy_modular", "colors": {"hair": "#1234567", "top": 5}})",
     test::BBOY_MODULAR_DEFAULTS, {"colors.hair", "colors.top"}},
    {"extra key", R"({"version": 1, "base": "bboy_modular", "nickname": "Zé", "skin": "pele_1"})",
     R"({"base":"bboy_modular","colors":{"hair":"#141110","shoes":"#f4f1ea","top":"#dba830"},"parts":{"hair":"hair.buzz","shoes":"shoes.high","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_1","version":1})",
     {"nickname"}},
    {"natural on a modular base", R"({"version": 1, "base": "bboy_modular", "skin": "natural"})",
     test::BBOY_MODULAR_DEFAULTS, {"skin"}},
    {"skin not text", R"({"version": 1, "base": "bboy_modular", "skin": 3})", test::BBOY_MODULAR_DEFAULTS, {"skin"}},
    {"natural on a builder, colour without a part",
     R"({"version": 1, "base": "builder_a", "skin": "natural", "colors": {"hair": "#FFAA00"}})",
     R"({"base":"builder_a","colors":{"hair":"#ffaa00","top":"#9a9a9a"},"parts":{"hair":"none","shoes":"none","top":"top.tee"},"schema":"zel.avatar_config","skin":"natural","version":1})",
     {}},
    {"pending part", R"({"version": 1, "base": "bboy_modular", "parts": {"headwear": "headwear.crown"}})",
     test::BBOY_MODULAR_DEFAULTS, {"parts.headwear"}},
    {"part of another slot, base or nowhere",
     R"({"version": 1, "base": "bboy_modular", "parts": {"shoes": "shoes.slide", "top": "shoes.high", "hair": "hair.mohawk"}})",
     test::BBOY_MODULAR_DEFAULTS, {"parts.hair", "parts.top", "parts.shoes"}},
    {"part not text", R"({"version": 1, "base": "bboy_modular", "parts": {"top": ["top.tee"]}})",
     test::BBOY_MODULAR_DEFAULTS, {"parts.top"}},
    {"none where allowed and where not",
     R"({"version": 1, "base": "bboy_modular", "parts": {"top": "none", "shoes": "none", "hair": "none"}})",
     R"({"base":"bboy_modular","colors":{"hair":"#141110","shoes":"#f4f1ea","top":"#dba830"},"parts":{"hair":"none","shoes":"shoes.high","top":"none"},"schema":"zel.avatar_config","skin":"pele_2","version":1})",
     {"parts.shoes"}},
    {"slots the base lacks", R"({"version": 1, "base": "builder_a", "parts": {"shoes": "shoes.high", "hair": "none"}})",
     R"({"base":"builder_a","colors":{"hair":"#3a2b1c","top":"#9a9a9a"},"parts":{"hair":"none","shoes":"none","top":"top.tee"},"schema":"zel.avatar_config","skin":"natural","version":1})",
     {"parts.shoes"}},
    {"parts on a premade base", R"({"version": 1, "base": "morvello", "parts": {"hair": "hair.buzz", "top": "none"}})",
     test::BBOY_DEFAULTS, {"parts.hair"}},
    {"headwear taken off, its colour goes too",
     R"({"version": 1, "base": "bgirl_modular", "parts": {"headwear": "none"}, "colors": {"headwear": "#000000"}})",
     R"({"base":"bgirl_modular","colors":{"top":"#31868a"},"parts":{"hair":"hair.braids","shoes":"shoes.slide","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_1","version":1})",
     {}},
    {"keys that are no slots", R"({"version": 1, "base": "bboy_modular", "parts": {"cape": "x"}, "colors": {"cape": "#000000"}})",
     test::BBOY_MODULAR_DEFAULTS, {}},
    {"maps that are no objects", R"({"version": 1, "base": "bboy_modular", "parts": "top.tee", "colors": []})",
     test::BBOY_MODULAR_DEFAULTS, {}},
    // Ids the catalog lacks never reach the look, however long they are in bytes.
    {"long multi-byte ids",
     R"({"version": 1, "base": "bboy_modular",
         "parts": {"top": "top.çççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççççç"},
         "apelido_ããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããã": 1})",
     test::BBOY_MODULAR_DEFAULTS,
     {"parts.top",
      "apelido_ããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããããã"}},
};

// Joins the catalog fixture with the row parameter, so every row runs as a test of its own with a
// fresh fixture.
class AvatarSanitizeTest : public test::AvatarCatalogTest, public ::testing::WithParamInterface<SanitizeRow> {};

TEST_P(AvatarSanitizeTest, RepairsAndReports) {
  const SanitizeRow& row = GetParam();
  Json input = parse(row.input);
  // Stops on a typing mistake in a row, which would otherwise look like a wrong result of
  // sanitize().
  ASSERT_FALSE(input.is_discarded());
  SanitizedLook s = AvatarConfig::sanitize(input);
  // Compares text, so a slot that should be left out and one that holds "none" count as different.
  EXPECT_EQ(AvatarConfig::to_json(s.config), row.compact ? row.compact : test::BBOY_DEFAULTS);
  EXPECT_EQ(s.dropped, row.dropped);
  // Whatever came in, the repaired look passes the strict check.
  EXPECT_EQ(AvatarConfig::validate(s.config), Strings{});
  // The input is left as it was.
  EXPECT_EQ(input, parse(row.input));
}

// The last argument names each test after its row, so a failing row can be run alone through the
// test filter.
INSTANTIATE_TEST_SUITE_P(Looks, AvatarSanitizeTest, ::testing::ValuesIn(SANITIZE_ROWS),
                         [](const ::testing::TestParamInfo<SanitizeRow>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // googletest allows only letters, digits and underscores in these
                             // names: "natural on a builder, colour without a part" becomes
                             // "natural_on_a_builder__colour_without_a_part". The cast is needed
                             // because isalnum() is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// --- validate ----------------------------------------------------------------------------------

TEST_F(AvatarConfigTest, ValidateListsEveryProblemInOrder) {
  // An empty list means the look is valid. Otherwise every problem is expected, not just the
  // first.
  struct Row {
    const char* input;
    Strings messages;
  };
  // The fourth row fixes the order: unknown fields, schema, version, base, skin, parts, colours. A
  // missing part is printed as an empty id, hence the two spaces in "peça  inválida". Missing
  // headwear gives no message because that slot may be left out. The version is compared as a
  // number, so 1.0 passes while true does not. Upper-case colours pass here, although sanitize()
  // would lower them.
  const Row rows[] = {
      {R"("look")", {"config precisa ser um objeto"}},
      {R"([])", {"config precisa ser um objeto"}},
      {test::BBOY_MODULAR_DEFAULTS, {}},
      {R"({"nick": 1, "schema": "x", "version": 2, "base": "robot", "skin": "pele_9",
           "parts": {"cape": "x"}, "colors": {"cape": "#000000", "top": "red"}, "z": null})",
       {"campo não autorizado: nick", "campo não autorizado: z", "schema diferente de zel.avatar_config",
        "versão não suportada: 2", "modelo-base desconhecido: robot", "tom de pele desconhecido: pele_9",
        "encaixe desconhecido: cape", "peça  inválida para robot/hair", "peça  inválida para robot/top",
        "peça  inválida para robot/shoes", "cor de encaixe desconhecido: cape", "cor inválida em top"}},
      {R"({})",
       {"schema diferente de zel.avatar_config", "versão não suportada: null", "modelo-base desconhecido: null",
        "tom de pele desconhecido: null", "parts precisa ser um objeto", "colors precisa ser um objeto"}},
      {R"({"schema": "zel.avatar_config", "version": true, "base": "bboy", "skin": "pele_1",
           "parts": {"hair": "none", "top": "none", "shoes": "none"}, "colors": {}})",
       {"versão não suportada: true"}},
      // Strict: every slot that is not left out when empty is listed, pending parts fail, and
      // "natural" belongs to builder bases.
      {R"({"schema": "zel.avatar_config", "version": 1, "base": "bboy_modular", "skin": "natural",
           "parts": {"hair": "hair.buzz", "headwear": "headwear.crown", "top": "none"}, "colors": {"top": "#ABCDEF"}})",
       {"tom de pele desconhecido: natural", "peça headwear.crown inválida para bboy_modular/headwear",
        "peça  inválida para bboy_modular/shoes"}},
      {R"({"schema": "zel.avatar_config", "version": 1.0, "base": "builder_a", "skin": "natural",
           "parts": {"hair": "none", "top": "top.tee", "shoes": "none"}, "colors": {"hair": "#ffaa00"}})",
       {}},
      {R"({"schema": "zel.avatar_config", "version": 1, "base": "bboy", "skin": "pele_1",
           "parts": {"hair": "hair.buzz", "top": "none", "shoes": "none"}, "colors": {}})",
       {"peça hair.buzz inválida para bboy/hair"}},
      // An alias is not a base in the strict sense.
      {R"({"schema": "zel.avatar_config", "version": 1, "base": "morvello", "skin": "pele_1",
           "parts": {"hair": "none", "top": "none", "shoes": "none"}, "colors": {}})",
       {"modelo-base desconhecido: morvello"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    Json input = parse(r.input);
    // Rows that test wrong types still have to be readable JSON, or validate() would be judged on
    // a parse failure.
    ASSERT_FALSE(input.is_discarded());
    EXPECT_EQ(AvatarConfig::validate(input), r.messages);
  }
}

TEST_F(AvatarConfigTest, ByteLimitCountsUtf8BytesAndComesAlone) {
  // A catalog whose own id is too long for a look: 245 code points, 486 bytes.
  std::string long_id = "top.";
  // Each "ã" takes two bytes in UTF-8, so the id has 4 + 241 = 245 code points but 4 + 482 = 486
  // bytes.
  for (int i = 0; i < 241; ++i) long_id += "ã";
  Json catalog = parse(test::AVATAR_CATALOG);
  Json entry = catalog["parts"]["top.tee"];
  // The long id gets the entry of "top.tee", which makes it a real part for the top slot.
  // Otherwise validate() would complain about the part and not about the size.
  catalog["parts"][long_id] = entry;
  use(json::dump(catalog));

  Json look = parse(test::BBOY_MODULAR_DEFAULTS);
  look["parts"]["top"] = long_id;
  // Together with the next line this proves the point of the test: the look is under the limit in
  // code points and over it in bytes, so a check that counted characters would let it through.
  ASSERT_LT(utf8::length(AvatarConfig::to_json(look)), AvatarConfig::MAX_BYTES);
  ASSERT_GT(AvatarConfig::to_json(look).size(), AvatarConfig::MAX_BYTES);
  EXPECT_EQ(AvatarConfig::validate(look), Strings{"config acima de 512 bytes"});

  // With any other problem present, the size message disappears. The look is still too long here,
  // yet only the bad colour is listed.
  look["colors"]["top"] = "blue";
  EXPECT_EQ(AvatarConfig::validate(look), Strings{"cor inválida em top"});
}

// --- other look operations ---------------------------------------------------------------------

TEST_F(AvatarConfigTest, JsonTextIsCompactAndSorted) {
  // The keys are out of order at both levels, and the shoes are missing. The text must come out
  // sorted with nothing filled in, since to_json() only writes what it is given.
  Json look = parse(R"({"version": 1, "schema": "zel.avatar_config", "skin": "pele_2",
                        "parts": {"top": "top.tee", "hair": "hair.buzz"}, "base": "bboy_modular", "colors": {}})");
  EXPECT_EQ(AvatarConfig::to_json(look),
            R"({"base":"bboy_modular","colors":{},"parts":{"hair":"hair.buzz","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_2","version":1})");
  EXPECT_EQ(AvatarConfig::to_json(AvatarConfig::from_json(test::BBOY_MODULAR_DEFAULTS)), test::BBOY_MODULAR_DEFAULTS);
  // Reading does repair, unlike writing: the version and the base are enough to get the complete
  // defaults of that base.
  EXPECT_EQ(AvatarConfig::from_json("{\"version\": 1, \"base\": \"bgirl_modular\"}"),
            AvatarConfig::defaults("bgirl_modular"));
  // Text that can't be parsed gives the default look and not an error, so callers always receive
  // something usable.
  EXPECT_EQ(AvatarConfig::from_json("{not json"), AvatarConfig::defaults());
  EXPECT_EQ(AvatarConfig::from_json(""), AvatarConfig::defaults());
}

TEST_F(AvatarConfigTest, IsColor) {
  for (const char* ok : {R"("#a1B2c3")", R"("#000000")"}) EXPECT_TRUE(AvatarConfig::is_color(parse(ok))) << ok;
  // "# a1b2c" has the right length of seven, so checking the length and the first character would
  // not be enough. The last two are a JSON number and null, which must be refused without being
  // read as text.
  for (const char* bad : {R"("a1b2c3")", R"("#a1b2c")", R"("#a1b2c3d")", R"("#a1b2g3")", R"("# a1b2c")", "123456",
                          "null"}) {
    EXPECT_FALSE(AvatarConfig::is_color(parse(bad))) << bad;
  }
}

TEST_F(AvatarConfigTest, MigrateSaved) {
  // The hair column shows what happened to the parts: a fitting part is kept, a missing one takes
  // the default of the new base, and a look that stays premade has "none".
  struct Row {
    const char* input;
    const char* base;
    const char* hair;
  };
  // "hair.braids" also fits "bgirl_modular", but a "bboy" look moves to its own modular
  // counterpart. In the third row the crown is pending, so nothing fits and the look stays
  // premade.
  const Row rows[] = {
      // An old "bboy" look wearing a part of the modular body moves to it.
      {R"({"version": 1, "base": "bboy", "parts": {"hair": "hair.braids", "top": "top.vest"}})", "bboy_modular",
       "hair.braids"},
      {R"({"version": 1, "base": "morvello", "parts": {"shoes": "shoes.high"}})", "bboy_modular", "hair.buzz"},
      // The first slot whose part fits decides; a pending part does not fit.
      {R"({"version": 1, "base": "bboy", "parts": {"headwear": "headwear.crown"}})", "bboy", "none"},
      {R"({"version": 1, "base": "morvello"})", "bboy", "none"},
      {R"({"version": 1, "base": "bboy_v2", "parts": {"hair": "hair.afro"}})", "bboy_modular", "hair.afro"},
      {R"({"version": 1, "base": 5})", "bboy", "none"},
      {R"("old")", "bboy", "none"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    Json input = parse(r.input);
    // Input that is no object, or whose base is no text, still gives the "bboy" look, so loading
    // an old save can't fail here.
    AvatarLook look = AvatarConfig::migrate_saved(input);
    EXPECT_EQ(look.base, r.base);
    // Indexing a map adds an empty string for a missing key, which is why the look isn't const. A
    // missing slot would show up as "" instead of "none".
    EXPECT_EQ(look.parts["hair"], r.hair);
    EXPECT_EQ(input, parse(r.input));
  }
}

TEST_F(AvatarConfigTest, ForPlay) {
  // A look on a public base passes through untouched, including the colour changed here.
  AvatarLook custom = AvatarConfig::defaults("bboy_modular");
  custom.colors["top"] = "#000000";
  EXPECT_EQ(AvatarConfig::for_play(custom), custom);

  // The black top shows what a swap costs: the player gets the plain defaults of the fallback
  // base, and nothing of the hidden look is carried over.
  AvatarLook review = AvatarConfig::defaults("builder_b");
  review.colors["top"] = "#000000";
  EXPECT_EQ(AvatarConfig::for_play(review), AvatarConfig::defaults("bboy_modular"));
  AvatarLook mentor = AvatarConfig::defaults("mentor");
  EXPECT_EQ(AvatarConfig::for_play(mentor), AvatarConfig::defaults("bboy"));
  // Without a fallback base the "_modular" ending is cut off.
  EXPECT_EQ(AvatarConfig::for_play(AvatarConfig::defaults("farialimer_modular")), AvatarConfig::defaults("farialimer"));
  // Set up by hand because defaults() would already turn this id into "bboy". Cutting the ending
  // leaves "robot", which is unknown too, so "bboy" is the last resort.
  AvatarLook unknown;
  unknown.base = "robot_modular";
  EXPECT_EQ(AvatarConfig::for_play(unknown), AvatarConfig::defaults("bboy"));

  // The switch admits review-only builders, so that look now keeps its black top. The mentor is no
  // such builder and is still swapped.
  AvatarConfig::set_include_review(true);
  EXPECT_EQ(AvatarConfig::for_play(review), review);
  EXPECT_EQ(AvatarConfig::for_play(mentor), AvatarConfig::defaults("bboy"));
}

// --- meshes and colours ------------------------------------------------------------------------

AvatarLook look_of(const char* base, std::map<std::string, std::string> parts,
                   std::map<std::string, std::string> colors = {}, const char* skin = "pele_1") {
  // Fills the fields directly, without defaults or repair, so the mesh tests can use looks with
  // missing slots or an unknown base.
  AvatarLook look;
  look.base = base;
  look.skin = skin;
  look.parts = std::move(parts);
  look.colors = std::move(colors);
  return look;
}

TEST_F(AvatarConfigTest, VisibleMeshes) {
  struct Row {
    const char* name;
    AvatarLook look;
    Strings meshes;
  };
  // The meshes a "bboy_modular" look starts with, ahead of any part. The "bgirl_modular" row
  // spells out its own list because that face has only eyes.
  const Strings face{"bboy_body", "bboy_eyes", "bboy_brows", "bboy_mouth"};
  // Takes the part meshes by value and appends them to a copy of the face list, so the rows can't
  // affect one another.
  auto with_face = [&](Strings rest) {
    Strings out = face;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  // Meshes are not made unique: "hair.buzz" and "top.tee" both bring "bboy_neck", so it appears
  // twice. Under the cap the whole "hair.buzz" group goes, its neck included, and the one neck
  // left comes from the top. "hair.braids" has the meshes crown, left and right, and loses only
  // the crown under the cap.
  const Row rows[] = {
      {"premade stops at the body", AvatarConfig::defaults("bboy"), {"character_body"}},
      {"parts in slot order", AvatarConfig::defaults("bboy_modular"),
       with_face({"bboy_hair_buzz", "bboy_neck", "bboy_tee", "bboy_neck", "bboy_shoes_high"})},
      {"hidden under a cap by default",
       look_of("bboy_modular", {{"hair", "hair.buzz"}, {"headwear", "headwear.cap"}, {"top", "top.tee"}}),
       with_face({"bboy_cap", "bboy_tee", "bboy_neck"})},
      {"keep_extra drops the first mesh",
       look_of("bboy_modular", {{"hair", "hair.braids"}, {"headwear", "headwear.cap"}}),
       with_face({"bboy_braids_left", "bboy_braids_right", "bboy_cap"})},
      {"any other rule keeps them all",
       look_of("bboy_modular", {{"hair", "hair.afro"}, {"headwear", "headwear.beanie"}}),
       with_face({"bboy_afro_a", "bboy_afro_b", "bboy_beanie"})},
      {"without headwear all hair shows", look_of("bboy_modular", {{"hair", "hair.braids"}, {"headwear", "none"}}),
       with_face({"bboy_braids_crown", "bboy_braids_left", "bboy_braids_right"})},
      {"the base's own prefix", AvatarConfig::defaults("bgirl_modular"),
       {"bgirl_body", "bgirl_eyes", "bgirl_braids_left", "bgirl_braids_right", "bgirl_cap", "bgirl_tee", "bgirl_neck",
        "bgirl_slide"}},
      {"unknown base", look_of("robot", {{"top", "top.tee"}}), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(AvatarConfig::visible_meshes(r.look), r.meshes);
  }
}

// Body and eyes take the skin colour, brows a darkened hair colour, and the meshes of a part the
// colour of its slot. The mouth gets no entry. Channels are rounded, not cut: the builder's hair
// "#3a2b1c" is 58, 43, 28, which times 0.75 gives 43.5, 32.25, 21 and becomes 44, 32, 21, or
// "#2c2015".
TEST_F(AvatarConfigTest, MeshColors) {
  using Colors = std::map<std::string, std::string>;
  // Brows: the hair colour with each channel times 0.75 (0xff -> 0xbf, 0x80 -> 0x60, 0x40 -> 0x30).
  EXPECT_EQ(AvatarConfig::mesh_colors(look_of("bboy_modular", {{"hair", "hair.buzz"}, {"top", "top.tee"}},
                                              {{"hair", "#ff8040"}, {"top", "#dba830"}}, "pele_2")),
            (Colors{{"bboy_body", "#e0ac8a"},
                    {"bboy_eyes", "#e0ac8a"},
                    {"bboy_brows", "#bf6030"},
                    {"bboy_hair_buzz", "#ff8040"},
                    {"bboy_neck", "#dba830"},  // worn by the hair and the top: the later slot wins
                    {"bboy_tee", "#dba830"}}));
  // No hair colour: "#141110" darkened (20, 17, 16 -> 15, 12.75, 12); a slot without colour is
  // white; hidden hair meshes are coloured too.
  EXPECT_EQ(AvatarConfig::mesh_colors(
                look_of("bboy_modular", {{"hair", "hair.buzz"}, {"headwear", "headwear.cap"}}, {{"headwear", "#123456"}})),
            (Colors{{"bboy_body", "#f1d0b5"},
                    {"bboy_eyes", "#f1d0b5"},
                    {"bboy_brows", "#0f0d0c"},
                    {"bboy_hair_buzz", "#ffffff"},
                    {"bboy_neck", "#ffffff"},
                    {"bboy_cap", "#123456"}}));
  // A builder's natural skin is its reference skin; a face without eyes colours only what it has.
  EXPECT_EQ(AvatarConfig::mesh_colors(AvatarConfig::defaults("builder_a")),
            (Colors{{"builder_a_body", "#c08040"},
                    {"builder_a_brows", "#2c2015"},
                    {"builder_a_tee", "#9a9a9a"},
                    {"builder_a_neck", "#9a9a9a"}}));
  // A premade base has a body mesh to show but gets no colour for it, so an empty map doesn't mean
  // that nothing is drawn.
  EXPECT_EQ(AvatarConfig::mesh_colors(AvatarConfig::defaults("bboy")), Colors{});
  EXPECT_EQ(AvatarConfig::mesh_colors(look_of("robot", {})), Colors{});
}

// --- the catalog file --------------------------------------------------------------------------

TEST_F(AvatarConfigTest, UnreadableCatalogIsEmptyAndReadAgainLater) {
  const auto path = dir() / "later.json";
  AvatarConfig::set_catalog_path(path);
  // Has to exist before the first query, because that is when the file is read and the warning
  // appears.
  console::Capture capture;
  EXPECT_FALSE(AvatarConfig::catalog_available());
  EXPECT_EQ(AvatarConfig::catalog(), Json::object());
  EXPECT_EQ(AvatarConfig::bases(), Strings{});
  SanitizedLook s = AvatarConfig::sanitize(parse(test::BBOY_MODULAR_DEFAULTS));
  EXPECT_EQ(AvatarConfig::to_json(s.config),
            R"({"base":"bboy","colors":{},"parts":{},"schema":"zel.avatar_config","skin":"pele_1","version":1})");
  // Without a catalog no skin tone is known either, so "pele_2" is reported along with the base.
  // The parts are not reported because there are no slots to check them against.
  EXPECT_EQ(s.dropped, (Strings{"base", "skin"}));
  // One warning however many calls find the file missing.
  EXPECT_EQ(capture.warnings(), Strings{"AvatarConfig: JSON inválido em " + path.string()});

  // Neither the path nor the catalog is reset here. A failed read is not remembered, so the next
  // query finds the file that now exists.
  dir().write("later.json", test::AVATAR_CATALOG);
  EXPECT_TRUE(AvatarConfig::catalog_available());
  EXPECT_EQ(AvatarConfig::sanitize(parse(test::BBOY_MODULAR_DEFAULTS)).dropped, Strings{});
}

TEST_F(AvatarConfigTest, CatalogIsReadOnceAndKept) {
  // This query loads the catalog. Without it, the overwritten file below might be the first one
  // read, and the test would prove nothing.
  EXPECT_TRUE(AvatarConfig::catalog_available());
  dir().write("avatar_parts.json", "{}");
  // Still answers from the catalog in memory, although the file now holds only "{}".
  EXPECT_EQ(AvatarConfig::parts_for("bboy_modular", "shoes"), Strings{"shoes.high"});
  // Setting a path drops the loaded catalog, even when the file is the same. The content is valid
  // JSON this time, but an empty object still doesn't count as an available catalog.
  AvatarConfig::set_catalog_path(dir() / "avatar_parts.json");
  EXPECT_FALSE(AvatarConfig::catalog_available());
}

}  // namespace
}  // namespace zel
