/*
 * Checks how a requested hand alignment mode is resolved against the data's default, and that the
 * shipped data holds neutral corrections.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel {
namespace {

TEST(VurHandAlignment, ModesResolveAgainstTheDefault) {
  const Json aim_default = Json{{"default_mode", "aim"}};
  const Json none = Json::object();
  struct Case {
    const char* mode;
    const Json* data;
    const char* expected;
  };
  // A known name wins over the default; an empty or unknown one falls back to it, so "sideways"
  // gives "aim". Case matters: "Off" is unknown, and with no default in the data it ends as
  // "anatomico".
  const Case cases[] = {
      {"off", &aim_default, "off"},        {"aim", &none, "aim"},
      {"anatomico", &aim_default, "anatomico"}, {"", &aim_default, "aim"},
      {"Off", &none, "anatomico"},         {"sideways", &aim_default, "aim"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VurHandAlignment::resolve_mode(c.mode, *c.data), c.expected) << c.mode;
  }
  EXPECT_EQ(VurHandAlignment::default_mode(none), "anatomico");
  // A default that is not text counts as absent.
  EXPECT_EQ(VurHandAlignment::default_mode(Json{{"default_mode", 3}}), "anatomico");
}

TEST(VurHandAlignment, ShippedDataFile) {
  const Json data = VurHandAlignment::data();
  ASSERT_TRUE(data.contains("sides"));
  EXPECT_EQ(VurHandAlignment::default_mode(), "anatomico");
  EXPECT_EQ(VurHandAlignment::resolve_mode(""), "anatomico");
  EXPECT_EQ(VurHandAlignment::resolve_mode("aim"), "aim");
  // Shipped corrections are the identity for both hands in both modes.
  for (const char* side : {"L", "R"}) {
    for (const char* mode : {"aim", "anatomico"}) {
      EXPECT_EQ(json::dump(data["sides"][side][mode]), "[0.0,0.0,0.0,1.0]") << side << mode;
    }
  }
  // A missing file yields empty data, which still resolves to "anatomico".
  EXPECT_TRUE(VurHandAlignment::load_data("game/data/rig/missing.json").empty());
}

}  // namespace
}  // namespace zel
