/*
 * Gives the avatar tests one small, known catalog and keeps them from affecting each other. The
 * catalog is plain text that the fixture writes into its own temporary folder; AvatarConfig is
 * then told the path, so a test reaches the data through AvatarConfig's static calls. That state
 * belongs to the process and not to the test, so whatever SetUp changes, TearDown must undo. A
 * test that needs other data calls use again with its own text. The two default-look strings are
 * results to compare against, and they hold for this catalog alone.
 */
#pragma once
// A small avatar parts catalog with one of each kind of base and part, and a test base class
// that points AvatarConfig at it and puts the packaged catalog back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.hpp"
#include "rules/avatar_config.hpp"
#include "support/test_support.hpp"

namespace zel::test {

// The entries lean on each other, so a change to one can alter tests that seem unrelated.
// hair.afro hangs on mission ch1_m2 and headwear.beanie on ch1_m1, which lets a test complete one
// and not the other; top.jersey is an event part, and top.vest has no unlock entry at all.
// hair.braids and headwear.cap list both bboy_modular and bgirl_modular, so they can survive a
// change of base, while shoes.slide lists bgirl_modular alone.
inline constexpr const char* AVATAR_CATALOG = R"({
  "bases": {
    "bboy": {"kind": "premade", "label": "Pronto", "body": "character_body"},
    "bboy_modular": {"kind": "modular", "label": "Modular", "mesh_prefix": "bboy", "body": "{base}_body",
                     "face": {"eyes": "{base}_eyes", "brows": "{base}_brows", "mouth": "{base}_mouth"},
                     "optional_slots": ["top"], "contact_profile": "avatar_standard"},
    "bgirl_modular": {"kind": "modular", "label": "Modular B", "mesh_prefix": "bgirl", "body": "{base}_body",
                      "face": {"eyes": "{base}_eyes"}},
    "builder_a": {"kind": "builder", "label": "Construtor", "slots": ["top"], "color_slots": ["hair", "top"],
                  "reference_colors": {"skin": "#c08040", "hair": "#3A2B1C"}, "body": "{base}_body",
                  "face": {"brows": "{base}_brows"}},
    "builder_b": {"kind": "builder", "label": "Revisão", "slots": ["top"], "reference_colors": {"skin": "#a07050"},
                  "body": "{base}_body", "review_only": true, "fallback_base": "bboy_modular"},
    "mentor": {"kind": "premade", "label": "Mentor", "body": "character_body", "review_only": true,
               "fallback_base": "bboy"},
    "farialimer": {"kind": "premade", "label": "Faria", "body": "character_body"},
    "farialimer_modular": {"kind": "modular", "label": "Rascunho", "body": "{base}_body", "review_only": true}
  },
  "base_aliases": {"morvello": "bboy", "bboy_v2": "bboy_modular"},
  "slots": {
    "hair": {"label": "Cabelo", "palette": "hair", "optional": true, "omit_when_none": false},
    "headwear": {"label": "Boné", "palette": "cloth", "optional": true, "omit_when_none": true},
    "top": {"label": "Camisa", "palette": "cloth", "optional": false, "omit_when_none": false},
    "shoes": {"label": "Tênis", "palette": "cloth", "optional": false, "omit_when_none": false}
  },
  "skin_tones": [
    {"id": "pele_1", "color": "#f1d0b5", "label": "Clara"},
    {"id": "pele_2", "color": "#e0ac8a", "label": "Média"}
  ],
  "parts": {
    "hair.buzz": {"slot": "hair", "bases": ["bboy_modular"], "meshes": ["{base}_hair_buzz", "{base}_neck"],
                  "unlock": {"type": "starter"}},
    "hair.braids": {"slot": "hair", "bases": ["bboy_modular", "bgirl_modular"], "under_headwear": "keep_extra",
                    "meshes": ["{base}_braids_crown", "{base}_braids_left", "{base}_braids_right"],
                    "unlock": {"type": "starter"}},
    "hair.afro": {"slot": "hair", "bases": ["bboy_modular"], "under_headwear": "keep_all",
                  "meshes": ["{base}_afro_a", "{base}_afro_b"], "unlock": {"type": "mission", "mission": "ch1_m2"}},
    "headwear.cap": {"slot": "headwear", "bases": ["bboy_modular", "bgirl_modular"], "meshes": ["{base}_cap"],
                     "unlock": {"type": "starter"}},
    "headwear.crown": {"slot": "headwear", "bases": ["bboy_modular"], "meshes": ["{base}_crown"], "pending": true,
                       "unlock": {"type": "starter"}},
    "headwear.beanie": {"slot": "headwear", "bases": ["bboy_modular"], "meshes": ["{base}_beanie"],
                        "unlock": {"type": "mission", "mission": "ch1_m1"}},
    "top.tee": {"slot": "top", "bases": ["bboy_modular", "bgirl_modular", "builder_a", "builder_b"],
                "meshes": ["{base}_tee", "{base}_neck"], "reference_color": "#808080", "unlock": {"type": "starter"}},
    "top.jersey": {"slot": "top", "bases": ["bboy_modular"], "meshes": ["{base}_jersey"], "unlock": {"type": "event"}},
    "top.vest": {"slot": "top", "bases": ["bboy_modular"], "meshes": ["{base}_vest"]},
    "shoes.high": {"slot": "shoes", "bases": ["bboy_modular", "builder_a"], "meshes": ["{base}_shoes_high"],
                   "unlock": {"type": "starter"}},
    "shoes.slide": {"slot": "shoes", "bases": ["bgirl_modular"], "meshes": ["{base}_slide"],
                    "unlock": {"type": "starter"}}
  },
  "defaults": {
    "bboy": {"parts": {"hair": "none", "top": "none", "shoes": "none"}},
    "mentor": {"parts": {"hair": "none", "top": "none", "shoes": "none"}},
    "farialimer": {"parts": {"hair": "none", "top": "none", "shoes": "none"}},
    "bboy_modular": {"skin": "pele_2",
                     "parts": {"hair": "hair.buzz", "headwear": "none", "top": "top.tee", "shoes": "shoes.high"},
                     "colors": {"hair": "#141110", "headwear": "#123456", "top": "#dba830", "shoes": "#f4f1ea"}},
    "bgirl_modular": {"parts": {"hair": "hair.braids", "headwear": "headwear.cap", "top": "top.tee",
                                "shoes": "shoes.slide"},
                      "colors": {"top": "#31868a"}},
    "builder_a": {"skin": "natural", "parts": {"hair": "none", "top": "top.tee", "shoes": "none"},
                  "colors": {"top": "#9a9a9a"}},
    "builder_b": {"skin": "natural", "parts": {"hair": "none", "top": "top.tee", "shoes": "none"},
                  "colors": {"hair": "#abcdef"}}
  },
  "palettes": {"hair": ["#141110"], "cloth": ["#dba830", "#31868a"]}
})";

// The compact texts of the fixture's default looks that several tests compare against.
inline constexpr const char* BBOY_DEFAULTS =
    R"({"base":"bboy","colors":{},"parts":{"hair":"none","shoes":"none","top":"none"},"schema":"zel.avatar_config","skin":"pele_1","version":1})";
// Headwear is absent although the catalog's defaults name it: its value there is none and its slot
// has omit_when_none set, so the slot goes and its colour #123456 goes with it. The bboy text
// above keeps hair as none because that slot has omit_when_none false. Keys stand in alphabetical
// order.
inline constexpr const char* BBOY_MODULAR_DEFAULTS =
    R"({"base":"bboy_modular","colors":{"hair":"#141110","shoes":"#f4f1ea","top":"#dba830"},"parts":{"hair":"hair.buzz","shoes":"shoes.high","top":"top.tee"},"schema":"zel.avatar_config","skin":"pele_2","version":1})";

// A derived fixture that overrides SetUp or TearDown must call these versions too, or its tests
// run on another catalog or leave this one behind.
class AvatarCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { use(AVATAR_CATALOG); }
  void TearDown() override {
    AvatarConfig::reset_catalog();
    // Switched off even for tests that never turned it on, so a test that did needs no clean-up of
    // its own, even when a failed assertion ends it early.
    AvatarConfig::set_include_review(false);
  }
  // Points AvatarConfig at a catalog with this text.
  void use(const std::string& text) { AvatarConfig::set_catalog_path(_dir.write("avatar_parts.json", text)); }
  const TempDir& dir() const { return _dir; }

  // Text that does not parse becomes a null Json, so a comparison fails in the test instead of an
  // empty optional being read.
  static Json parse(const std::string& text) { return json::parse(text).value_or(Json()); }

 private:
  // Members are destroyed after TearDown has run, so AvatarConfig has already let go of the path
  // when this folder object goes.
  TempDir _dir;
};

}  // namespace zel::test
