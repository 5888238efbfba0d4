// The mentor's rig variants: the table, which variant a run asks for (option, then the per-user
// settings, then the preferred one), where each variant's file is read from (a developer file
// under $ZELVORA_DEV_DIR, else the generated copy the game carries), the fallback to the default
// variant and its warnings, and the settings write that keeps the file's other sections.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config_file.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/rig_variants.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// No developer files: an empty developer folder.
struct NoDeveloperFiles {
  // The folder must come before the guard: members are initialised in declaration order, and the
  // guard's initialiser already needs the folder's path. Destruction runs in reverse, so the guard
  // goes before the folder it points at.
  test::TempDir dev;
  test::EnvGuard env{"ZELVORA_DEV_DIR", dev.path().string()};
};

TEST(RigVariants, TableHoldsTheSixVariantsInOrderWithTheirLabelsAndFlags) {
  // Comparing whole vectors pins the order and the count too, so a new variant in the table has to
  // be added here at its exact place.
  EXPECT_EQ(RigVariants::ids(), (std::vector<std::string>{"atual", "anatomico_v1", "anatomico_v2", "anatomico_v3",
                                                          "anatomico_v3_maos", "anatomico_v2_maos"}));
  // The whole object is compared, so an extra key fails as well: the default entry must not carry
  // "correctives" or "hands", not even as false.
  EXPECT_EQ(RigVariants::info("atual"),
            Json({{"path", "../meshy_privado/output/tavico_meshy.glb"}, {"label", "Rig atual (Tavico Meshy V2)"}, {"experimental", false}}));
  EXPECT_EQ(RigVariants::info("anatomico_v3_maos"),
            Json({{"path", "../meshy_privado/output/tavico_meshy_anatomical_v3_maos.glb"},
                  {"label", "tavico_meshy_anatomical_v3_maos (formas corretivas + dedos)"},
                  {"experimental", true},
                  {"correctives", true},
                  {"hands", true}}));
  EXPECT_EQ(json::get_str(RigVariants::info("anatomico_v3"), "label"), "tavico_meshy_anatomical_v3 (formas corretivas)");
  EXPECT_EQ(json::get_str(RigVariants::info("anatomico_v2_maos"), "label"), "tavico_meshy_anatomical_v2_maos (dedos)");
  // A flag that does not apply is left out of the entry, so readers have to treat an absent key as
  // false.
  EXPECT_FALSE(RigVariants::info("anatomico_v2").contains("hands"));
  // An unknown id gets empty answers, an empty object, an empty path and false, so callers can
  // probe an id without checking it first.
  EXPECT_TRUE(RigVariants::info("nenhum").empty());
  EXPECT_TRUE(RigVariants::path_of("nenhum").empty());
  EXPECT_FALSE(RigVariants::available("nenhum"));
}

// One row of the table below. The name becomes the test's suffix, so it must be unique and hold
// only letters, digits and underscores.
struct RequestCase {
  const char* name;
  std::vector<std::string> options;
  std::optional<std::string> settings;  // settings.cfg text; none: no file
  std::string expect;
  std::string warning;  // "" for none
};

class RigVariantsRequested : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RigVariantsRequested, OptionThenSettingsThenPreferred) {
  const RequestCase& c = GetParam();
  test::TempDir dir;
  // Without text the path still points into the fresh temporary folder, at a file that does not
  // exist, so the lookup meets an absent file and not somebody's real settings.
  const fs::path settings = c.settings ? dir.write("settings.cfg", *c.settings) : dir / "settings.cfg";
  // Has to be alive before the call below, as it collects what that call prints.
  console::Capture said;
  EXPECT_EQ(RigVariants::requested(c.options, settings), c.expect);
  if (c.warning.empty()) {
    // The streamed message is evaluated only when the expectation fails, that is when there is at
    // least one warning, so front() never meets an empty list.
    EXPECT_TRUE(said.warnings().empty()) << said.warnings().front();
  } else {
    // Equality with a one-element list also fails when the same warning is given twice.
    EXPECT_EQ(said.warnings(), std::vector<std::string>{c.warning});
  }
}

// Asking for something unknown differs from asking for nothing: "--rig=tavico_v9" ends at "atual"
// with a warning, while no request at all gives "anatomico_v2" silently. An empty "--rig=" still
// counts as a request, so it gives "atual", but without a warning. Settings that do not parse, or
// have no rig key, count as no request.
INSTANTIATE_TEST_SUITE_P(
    Cases, RigVariantsRequested,
    ::testing::Values(
        RequestCase{"nothing_asked", {}, std::nullopt, "anatomico_v2", ""},
        RequestCase{"option", {"--fps=60", "--rig=anatomico_v3"}, std::nullopt, "anatomico_v3", ""},
        RequestCase{"first_option_wins", {"--rig=anatomico_v1", "--rig=atual"}, std::nullopt, "anatomico_v1", ""},
        RequestCase{"unknown_option", {"--rig=tavico_v9"}, std::nullopt, "atual",
                    "RigVariants: rig desconhecido 'tavico_v9'; usando 'atual'."},
        RequestCase{"empty_option", {"--rig="}, std::nullopt, "atual", ""},
        RequestCase{"settings", {}, "[calibration]\ninput_offset_ms=-12.5\n[avatar]\nrig=\"anatomico_v2_maos\"\n",
                    "anatomico_v2_maos", ""},
        RequestCase{"option_beats_settings", {"--rig=atual"}, "[avatar]\nrig=\"anatomico_v3\"\n", "atual", ""},
        RequestCase{"unknown_in_settings", {}, "[avatar]\nrig=\"velho\"\n", "atual",
                    "RigVariants: rig desconhecido 'velho'; usando 'atual'."},
        RequestCase{"settings_without_rig", {}, "[calibration]\ninput_offset_ms=3\n", "anatomico_v2", ""},
        RequestCase{"unreadable_settings", {}, "[avatar\nrig=", "anatomico_v2", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RigVariants, WithoutDeveloperFilesThePreferredVariantIsTheGeneratedCopy) {
  NoDeveloperFiles none;
  test::TempDir user;
  // The user folder is empty, so there is no settings.cfg to ask for another variant and the
  // preferred one is what remains.
  test::EnvGuard user_dir("ZELVORA_USER_DIR", user.path().string());
  EXPECT_EQ(RigVariants::settings_path(), user / "settings.cfg");
  console::Capture said;
  // Two steps: requested() only picks an id, and resolve() then turns that id into a file, falling
  // back if it has to.
  const RigChoice choice = RigVariants::resolve(RigVariants::requested());
  EXPECT_EQ(choice.id, "anatomico_v2");
  EXPECT_EQ(choice.requested, "anatomico_v2");
  EXPECT_FALSE(choice.fallback);
  EXPECT_EQ(choice.path, *paths::packaged("game/assets/characters/tavico/meshy/tavico_meshy_anatomical_v2.glb"));
  EXPECT_TRUE(choice.path.is_absolute());
  // Checks all captured lines, not just warnings: the normal path prints nothing.
  EXPECT_TRUE(said.lines().empty());
  // With the developer folder empty, this holds only if the generated copies of all the variants
  // are present.
  for (const std::string& id : RigVariants::ids()) EXPECT_TRUE(RigVariants::available(id)) << id;
}

TEST(RigVariants, ADeveloperFileWinsOverTheGeneratedCopy) {
  // Used here for its empty developer folder, which then gets exactly one file.
  NoDeveloperFiles dev;
  // The place is the table's path without its leading "../", taken below the developer folder. The
  // three bytes of content are no model, which is enough because resolve() does not load the file.
  const fs::path mine = dev.dev.write("meshy_privado/output/tavico_meshy_anatomical_v2.glb", "glb");
  const RigChoice choice = RigVariants::resolve("anatomico_v2");
  // The temporary folder may lie behind a symbolic link, so the expected path is resolved before
  // comparing.
  EXPECT_EQ(choice.path, fs::weakly_canonical(mine));
  EXPECT_FALSE(choice.fallback);
  // The others still come from the game's copies.
  EXPECT_EQ(RigVariants::path_of("atual"), *paths::packaged("game/assets/characters/tavico/meshy/tavico_meshy.glb"));
}

TEST(RigVariants, AMissingFileFallsBackToTheDefaultWithAWarning) {
  // A project without the generated copies and a developer folder with one variant only.
  test::TempDir root;
  NoDeveloperFiles dev;
  dev.dev.write("meshy_privado/output/tavico_meshy_anatomical_v1.glb", "glb");
  test::RootGuard guard(root.path());
  struct Case {
    const char* id;
    // The rows leave the path empty because it depends on the temporary folder; the loop compares
    // it with path_of() for the resulting id instead.
    RigChoice expect;
    std::vector<std::string> warnings;
  } cases[] = {
      {"anatomico_v3", {"atual", "anatomico_v3", {}, true}, {"RigVariants: GLB ausente para 'anatomico_v3'; usando 'atual'."}},
      {"anatomico_v1", {"anatomico_v1", "anatomico_v1", {}, false}, {}},
      // The default is given even without its file: loading it fails later.
      {"atual", {"atual", "atual", {}, false}, {}},
      {"fantasma", {"atual", "fantasma", {}, false}, {"RigVariants: rig desconhecido 'fantasma'; usando 'atual'."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    console::Capture said;
    const RigChoice got = RigVariants::resolve(c.id);
    EXPECT_EQ(got.id, c.expect.id);
    EXPECT_EQ(got.requested, c.expect.requested);
    // The flag marks a known variant whose file is absent, not any change of id: "anatomico_v3"
    // becomes "atual" with true, while the unknown "fantasma" also becomes "atual" but with false.
    EXPECT_EQ(got.fallback, c.expect.fallback);
    EXPECT_EQ(got.path, RigVariants::path_of(got.id));
    EXPECT_EQ(said.warnings(), c.warnings);
  }
  // With neither file there, path_of() still answers with the developer location. A non-empty path
  // therefore does not mean that the file exists; available() tells that.
  EXPECT_EQ(RigVariants::path_of("atual"), fs::weakly_canonical(dev.dev.path()) / "meshy_privado/output/tavico_meshy.glb");
  EXPECT_FALSE(RigVariants::available("atual"));
}

TEST(RigVariants, SaveSetsTheRigAndKeepsTheOtherSections) {
  test::TempDir dir;
  // The extra key "cor" sits in the same section as the rig, so replacing the whole [avatar]
  // section would be caught too.
  const fs::path settings = dir.write("settings.cfg", "[calibration]\ninput_offset_ms=-12.5\n[avatar]\nrig=\"atual\"\ncor=\"azul\"\n");
  ASSERT_TRUE(RigVariants::save("anatomico_v3_maos", settings).ok);
  ConfigFile file;
  ASSERT_TRUE(file.load(settings).ok);
  EXPECT_EQ(file.get_num("calibration", "input_offset_ms"), -12.5);
  EXPECT_EQ(file.get_str("avatar", "cor"), "azul");
  // Read back with no options, since an option would win over the settings and hide what was
  // saved.
  EXPECT_EQ(RigVariants::requested({}, settings), "anatomico_v3_maos");
  // No temporary file may stay beside the settings after a successful save.
  EXPECT_FALSE(files::exists(dir / "settings.cfg.tmp"));
  // An unknown id is refused and nothing changes.
  const auto before = files::read_text(settings);
  const Status refused = RigVariants::save("fantasma", settings);
  EXPECT_FALSE(refused.ok);
  // The error has to name the refused id.
  EXPECT_NE(refused.error.find("fantasma"), std::string::npos);
  EXPECT_EQ(files::read_text(settings), before);
  // A file that cannot be read is moved aside before the new one is written; a missing one is made.
  const fs::path broken = dir.write("broken.cfg", "[avatar\nrig=");
  ASSERT_TRUE(RigVariants::save("atual", broken).ok);
  // The suffix goes after the full name, broken.cfg to broken.cfg.bad, and the old text is kept as
  // it was.
  EXPECT_EQ(files::read_text(dir / "broken.cfg.bad"), "[avatar\nrig=");
  EXPECT_EQ(RigVariants::requested({}, broken), "atual");
  // The folder "new" does not exist yet, so save() has to create it along with the file.
  ASSERT_TRUE(RigVariants::save("anatomico_v1", dir / "new/settings.cfg").ok);
  EXPECT_EQ(RigVariants::requested({}, dir / "new/settings.cfg"), "anatomico_v1");
}

}  // namespace
}  // namespace zel
