// The run's web flag, display and command-line options as every caller reads them, and the
// scoped answers tests put in their place.
#include <gtest/gtest.h>

#include "engine/platform/host_info.hpp"
#include "engine/platform/platform_tags.hpp"

namespace zel {
namespace {

TEST(HostInfo, TheProcessAnswersUntilAScopeReplacesThemAndScopesNest) {
  EXPECT_EQ(&HostInfo::current(), &HostInfo::process());
  EXPECT_EQ(HostInfo::process().web, has_tag("web"));
  {
    HostInfo outer;
    outer.web = true;
    outer.user_args = {"--rig=atual"};
    ScopedHostInfo a(outer);
    EXPECT_TRUE(HostInfo::current().web);
    {
      HostInfo inner;
      inner.display = true;
      ScopedHostInfo b(inner);
      EXPECT_FALSE(HostInfo::current().web);
      EXPECT_TRUE(HostInfo::current().display);
    }
    EXPECT_EQ(HostInfo::current().option_value("--rig="), "atual");
  }
  EXPECT_EQ(&HostInfo::current(), &HostInfo::process());
}

TEST(HostInfo, OptionsAreReadFirstMatchFirst) {
  HostInfo h;
  h.user_args = {"--library=off", "--rig=anatomico_v2", "--rig=atual", "--rig"};
  EXPECT_EQ(h.option_value("--rig="), "anatomico_v2");
  EXPECT_EQ(h.option_value("--avatar="), "");
  EXPECT_TRUE(h.has_option("--library=off"));
  EXPECT_FALSE(h.has_option("--library"));
}

}  // namespace
}  // namespace zel
