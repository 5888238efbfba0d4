/*
 * Checks how a chapter's index and its move packages are opened, loaded, validated and queried.
 * Apart from the shipped chapter at the end, the tests change a ChapterFixture in memory, write it
 * to a temporary folder and run the catalog on the files. The steps build on each other: open
 * reads the index, load_package or load_all brings in packages, and validate and the queries work
 * on what was loaded. Open and load report a failure through error, while validate returns a list
 * of messages. Those texts and their order are compared exactly, so a reworded message or a
 * reordered check fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chapter_fixture.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using Lines = std::vector<std::string>;
using test::ChapterFixture;
using test::TempDir;

struct Loaded {
  TempDir dir;
  ChapterAnimationCatalog catalog;
  bool opened = false;
  bool loaded = false;
};

// ---- open and load ------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  // Edits the chapter in memory before it is written, so a case can break one value and leave the
  // rest sound.
  std::function<void(ChapterFixture&)> patch;
  std::string expected_error;
};

TEST(ChapterCatalogOpen, EachOpenFailureMessage) {
  // The schema message prints the number that was read, which does not always point at the cause:
  // a version stored as text and a packages value that is not an object both report schema 2, and
  // an absent version reports 0. The id a already belongs to p1, so adding it to p2 makes it a
  // duplicate.
  const std::vector<OpenCase> cases = {
      {"schema 3", [](ChapterFixture& f) { f.index["schema_version"] = 3; },
       "Índice de capítulo inválido (schema 3)"},
      {"schema absent", [](ChapterFixture& f) { f.index.erase("schema_version"); },
       "Índice de capítulo inválido (schema 0)"},
      {"schema as text", [](ChapterFixture& f) { f.index["schema_version"] = "2"; },
       "Índice de capítulo inválido (schema 2)"},
      {"packages not an object", [](ChapterFixture& f) { f.index["packages"] = Json::array(); },
       "Índice de capítulo inválido (schema 2)"},
      {"entry not an object", [](ChapterFixture& f) { f.index["packages"]["p2"] = "p2.json"; },
       "Pacote p2 sem move_ids"},
      {"move_ids not a list", [](ChapterFixture& f) { f.index["packages"]["p1"]["move_ids"] = "s"; },
       "Pacote p1 sem move_ids"},
      {"id in two packages", [](ChapterFixture& f) { f.index["packages"]["p2"]["move_ids"].push_back("a"); },
       "ID duplicado: a"},
      {"start outside", [](ChapterFixture& f) { f.index["start_id"] = "zz"; },
       "start_id fora do capítulo: zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder, fixture and catalog are new for each case; an earlier patch or error would otherwise
    // mix with the next one.
    TempDir dir;
    ChapterFixture f;
    c.patch(f);
    ChapterAnimationCatalog cat;
    EXPECT_FALSE(cat.open(f.write(dir)));
    EXPECT_EQ(cat.error, c.expected_error);
  }
}

TEST(ChapterCatalogOpen, UnreadableIndexNamesTheFileOnly) {
  TempDir dir;
  ChapterAnimationCatalog cat;
  EXPECT_FALSE(cat.open((dir / "missing.json").string()));
  // The message holds the file name without its folder, so the expected text does not depend on
  // where the temporary folder lies.
  EXPECT_EQ(cat.error, "Manifesto indisponível ou acima do limite: missing.json");

  // Valid JSON that is not an object gets the same message as broken or empty text.
  for (const char* text : {"[1, 2]", "{not json", ""}) {
    SCOPED_TRACE(text);
    ChapterAnimationCatalog other;
    EXPECT_FALSE(other.open(dir.write("idx.json", text).string()));
    EXPECT_EQ(other.error, "JSON inválido: idx.json");
  }
  // A failed open leaves nothing to load.
  EXPECT_FALSE(cat.load_all());
}

// Pads a JSON text with spaces to an exact byte length.
std::string padded(const Json& value, std::size_t bytes) {
  std::string text = json::dump(value, 2);
  // The subtraction below is unsigned, so the target length must not be smaller than the text.
  EXPECT_LE(text.size(), bytes);
  // Spaces after the value are still valid JSON, so the file grows without changing its meaning.
  text.append(bytes - text.size(), ' ');
  return text;
}

// The limits are inclusive, and each is tried with two lengths one byte apart: an index of 65536
// bytes opens and one of 65537 does not, and a package limit of 6000 lets 6000 through and stops
// 6001.
TEST(ChapterCatalogOpen, SizeLimitsAreCheckedOnTheFileLength) {
  ChapterFixture f;
  {
    TempDir dir;
    f.write(dir);
    ChapterAnimationCatalog cat;
    EXPECT_TRUE(cat.open(dir.write("chapter.json", padded(f.index, 65536)).string())) << cat.error;
  }
  {
    TempDir dir;
    f.write(dir);
    ChapterAnimationCatalog cat;
    EXPECT_FALSE(cat.open(dir.write("chapter.json", padded(f.index, 65537)).string()));
    EXPECT_EQ(cat.error, "Manifesto indisponível ou acima do limite: chapter.json");
  }
  // A package is held to its index's limit.
  f.index["package_limit_bytes"] = 6000;
  for (std::size_t size : {6000u, 6001u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string index_path = f.write(dir);
    // Written after the chapter; the other way round, the plain p1.json would replace the padded
    // one.
    dir.write("p1.json", padded(f.p1, size));
    ChapterAnimationCatalog cat;
    ASSERT_TRUE(cat.open(index_path));
    if (size == 6000) {
      EXPECT_TRUE(cat.load_package("p1")) << cat.error;
      // The count is the file's length with its padding, and the index is not part of it.
      EXPECT_EQ(cat.loaded_bytes, 6000);
    } else {
      EXPECT_FALSE(cat.load_package("p1"));
      EXPECT_EQ(cat.error, "Manifesto indisponível ou acima do limite: p1.json");
    }
  }
}

struct LoadCase {
  const char* name;
  std::function<void(ChapterFixture&)> patch;
  // The package to ask for. The chapter has to open first, so a case here holds a fault that shows
  // up at load time.
  const char* package;
  std::string expected_error;
};

TEST(ChapterCatalogLoad, EachLoadFailureMessage) {
  // A manifest must be a plain .json name: a slash, a backslash, a colon or a leading double dot
  // is refused, and so is an absent name, which leaves the end of the message empty. These get the
  // path message and not the one for a missing file, so the name is judged before the file is
  // read. The later cases cover a file that cannot be used, a header or section that does not fit,
  // and move ids that differ from the index.
  const std::vector<LoadCase> cases = {
      {"unknown package", [](ChapterFixture&) {}, "p9", "Pacote desconhecido: p9"},
      {"manifest in a folder", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "extra/moves.json"; },
       "p1", "Caminho do manifesto inválido: extra/moves.json"},
      {"manifest with a backslash", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "..\\p1.json"; },
       "p1", "Caminho do manifesto inválido: ..\\p1.json"},
      {"manifest with a drive", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "c:p1.json"; },
       "p1", "Caminho do manifesto inválido: c:p1.json"},
      {"manifest climbing", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "..json"; },
       "p1", "Caminho do manifesto inválido: ..json"},
      {"manifest not json", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "p1.txt"; },
       "p1", "Caminho do manifesto inválido: p1.txt"},
      {"manifest absent", [](ChapterFixture& f) { f.index["packages"]["p1"].erase("manifest"); },
       "p1", "Caminho do manifesto inválido: "},
      {"package file missing", [](ChapterFixture& f) { f.index["packages"]["p1"]["manifest"] = "nope.json"; },
       "p1", "Manifesto indisponível ou acima do limite: nope.json"},
      {"package not an object", [](ChapterFixture& f) { f.p1 = Json::array(); }, "p1", "JSON inválido: p1.json"},
      {"package schema", [](ChapterFixture& f) { f.p1["schema_version"] = 1; }, "p1", "Pacote incompatível: p1"},
      {"package id", [](ChapterFixture& f) { f.p1["package_id"] = "p2"; }, "p1", "Pacote incompatível: p1"},
      {"package revision", [](ChapterFixture& f) { f.p1["catalog_revision"] = "t2"; }, "p1", "Pacote incompatível: p1"},
      {"moves not an object", [](ChapterFixture& f) { f.p1["moves"] = Json::array(); }, "p1", "Pacote incompatível: p1"},
      {"clips absent", [](ChapterFixture& f) { f.p1.erase("clips"); }, "p1", "Pacote incompatível: p1"},
      {"links not an object", [](ChapterFixture& f) { f.p2["links"] = 1; }, "p2", "Pacote incompatível: p2"},
      {"one move more", [](ChapterFixture& f) { f.p2["moves"]["extra"] = f.p2["moves"]["b"]; },
       "p2", "IDs do pacote p2 divergem do índice"},
      {"one move fewer", [](ChapterFixture& f) { f.p1["moves"].erase("r"); },
       "p1", "IDs do pacote p1 divergem do índice"},
      {"same count, other id", [](ChapterFixture& f) {
         // One id goes and another comes, so the number of moves still agrees with the index;
         // comparing counts alone would miss this.
         f.p1["moves"].erase("r");
         f.p1["moves"]["q"] = f.p1["moves"]["a"];
       }, "p1", "IDs do pacote p1 divergem do índice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ChapterFixture f;
    c.patch(f);
    ChapterAnimationCatalog cat;
    // A bad manifest name or a missing package file does not stop open; such faults wait until
    // load_package is called.
    ASSERT_TRUE(cat.open(f.write(dir))) << cat.error;
    EXPECT_FALSE(cat.load_package(c.package));
    EXPECT_EQ(cat.error, c.expected_error);
    // A refused package must not be listed as loaded.
    EXPECT_TRUE(cat.loaded_packages.empty());
  }
}

TEST(ChapterCatalogLoad, ClipOrLinkDefinedTwiceFailsTheSecondPackage) {
  for (const char* kind : {"clips", "links"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    ChapterFixture f;
    const std::string id = std::string(kind) == "clips" ? "c.ab" : "l.ab";
    // p2 gets a copy of an entry that p1 already defines. Packages load in index order, so p1 goes
    // in and p2 is the one refused.
    f.p2[kind][id] = f.p1[kind][id];
    ChapterAnimationCatalog cat;
    ASSERT_TRUE(cat.open(f.write(dir)));
    EXPECT_FALSE(cat.load_all());
    EXPECT_EQ(cat.error, std::string(kind) == "clips" ? "Clipe lógico duplicado: c.ab" : "Ligação duplicada: l.ab");
    EXPECT_EQ(cat.loaded_packages, Lines{"p1"});
  }
}

TEST(ChapterCatalogLoad, LoadedPackageIsANoOpAndTheFirstFailureSticks) {
  TempDir dir;
  ChapterFixture f;
  // No p3.json is written, so the index itself is valid and the fault appears when p3 is loaded.
  f.index["packages"]["p3"] = Json::parse(R"({"move_ids": [], "manifest": "p3.json"})");
  ChapterAnimationCatalog cat;
  ASSERT_TRUE(cat.open(f.write(dir)));
  ASSERT_TRUE(cat.load_package("p1"));
  const std::int64_t bytes = cat.loaded_bytes;
  EXPECT_GT(bytes, 0);
  EXPECT_TRUE(cat.load_package("p1"));
  // Loading a package again must neither add its bytes a second time nor list it twice.
  EXPECT_EQ(cat.loaded_bytes, bytes);
  EXPECT_EQ(cat.loaded_packages, Lines{"p1"});

  EXPECT_FALSE(cat.load_package("p3"));  // its file is missing
  EXPECT_EQ(cat.error, "Manifesto indisponível ou acima do limite: p3.json");
  // p2 is sound, but the catalog already failed; p1 still answers as loaded.
  EXPECT_FALSE(cat.load_package("p2"));
  EXPECT_EQ(cat.error, "Manifesto indisponível ou acima do limite: p3.json");
  // The check for an already loaded package comes before the check for an earlier failure, so the
  // order of the two matters in load_package.
  EXPECT_TRUE(cat.load_package("p1"));
  EXPECT_FALSE(cat.load_all());

  // With every package of the index in, a later failure leaves nothing for load_all to refuse.
  TempDir dir2;
  ChapterAnimationCatalog full;
  ASSERT_TRUE(full.open(ChapterFixture().write(dir2)));
  ASSERT_TRUE(full.load_all());
  EXPECT_FALSE(full.load_package("p9"));
  EXPECT_EQ(full.error, "Pacote desconhecido: p9");
  // Both packages answer as loaded, so the result is true although error still holds the p9
  // message. A text in error therefore does not prove that the last call failed; the return value
  // has to be used.
  EXPECT_TRUE(full.load_all());
  EXPECT_EQ(full.loaded_packages, (Lines{"p1", "p2"}));
  EXPECT_EQ(full.error, "Pacote desconhecido: p9");
}

TEST(ChapterCatalogLoad, FieldsKeepTheOrderOfTheFiles) {
  TempDir dir;
  ChapterFixture f;
  // Index order decides packages; each package's own order decides its moves and clips.
  Json packages = Json::object();
  packages["p2"] = f.index["packages"]["p2"];
  packages["p1"] = f.index["packages"]["p1"];
  f.index["packages"] = packages;
  // A limit stored as a real with a zero fraction must work like the integer, which the loads
  // below depend on.
  f.index["package_limit_bytes"] = 65536.0;
  Json moves = Json::object();
  for (const char* id : {"r", "s", "a"}) moves[id] = f.p1["moves"][id];
  f.p1["moves"] = moves;
  ChapterAnimationCatalog cat;
  ASSERT_TRUE(cat.open(f.write(dir)));
  EXPECT_EQ(cat.revision, "t1");
  EXPECT_EQ(cat.start_id, "s");
  EXPECT_EQ(cat.index_folder(), dir.path().string());
  // Filled by open from the move_ids of the index, before a package is read. That is why p1 gives
  // s, a, r here, while move_ids further down follows the package file and gives r, s, a.
  EXPECT_EQ(json::dump(cat.package_of), R"({"b":"p2","s":"p1","a":"p1","r":"p1"})");
  ASSERT_TRUE(cat.load_all()) << cat.error;
  EXPECT_EQ(cat.loaded_packages, (Lines{"p2", "p1"}));
  EXPECT_EQ(cat.move_ids(), (Lines{"b", "r", "s", "a"}));
  Lines clip_ids;
  for (const auto& item : cat.clips.items()) clip_ids.push_back(item.key());
  EXPECT_EQ(clip_ids, (Lines{"c.b", "c.s", "c.a", "c.r", "c.ab", "c.fall"}));
  // Each move is a copy with its id and package added.
  EXPECT_EQ(cat.moves["a"]["id"], "a");
  EXPECT_EQ(cat.moves["a"]["package_id"], "p1");
  EXPECT_EQ(cat.moves["b"]["package_id"], "p2");
  EXPECT_TRUE(cat.validate().empty());
}

// ---- validate -----------------------------------------------------------------------------

struct ValidateCase {
  const char* name;
  std::function<void(ChapterFixture&)> patch;
  // The complete list in order; an empty one means the chapter is accepted.
  Lines expected;
};

// The end is a Json so that a case can pass a fraction such as 10.5 where a whole number is
// required.
Json contact(const char* part, int start, Json end) {
  return Json{{"body_part", part}, {"start_ms", start}, {"end_ms", end}, {"kind", "support"}, {"source", "t"}};
}

// Runs the catalog from files to messages with the named packages loaded in the given order.
// Leaving p2 out shows how a move is judged when its target is not loaded.
Lines validate_with(const ChapterFixture& f, const Lines& packages = {"p1", "p2"}) {
  TempDir dir;
  ChapterAnimationCatalog cat;
  EXPECT_TRUE(cat.open(f.write(dir))) << cat.error;
  for (const auto& p : packages) EXPECT_TRUE(cat.load_package(p)) << cat.error;
  return cat.validate();
}

TEST(ChapterCatalogValidate, SoundChapterAndAcceptedVariants) {
  const std::vector<ValidateCase> accepted = {
      {"as loaded", [](ChapterFixture&) {}, {}},
      {"whole reals", [](ChapterFixture& f) {
         // Numbers with a zero fraction pass as whole ones. Move, clip and last phase are all set
         // to 1000.0, so none of the length checks may tell it from 1000.
         f.move("a")["duration_ms"] = 1000.0;
         f.p1["clips"]["c.a"]["duration_ms"] = 1000.0;
         f.move("a")["phases"][1]["end_ms"] = 1000.0;
         f.move("a")["requirements"]["level"] = 1.0;
       }, {}},
      {"complete between supports", [](ChapterFixture& f) { f.move("r")["stance"]["exit"] = "floor"; }, {}},
      {"direct with a blend", [](ChapterFixture& f) {
         // a ends standing and b begins on the back, so an empty via is normally refused;
         // direct_blend lifts that. The next case lifts it in another way, with an entry clip that
         // b keeps for arrivals from a.
         f.move("a")["transitions"][0]["via"] = Json::array();
         f.move("a")["transitions"][0]["direct_blend"] = true;
       }, {}},
      {"direct with an entry clip", [](ChapterFixture& f) {
         f.move("a")["transitions"][0]["via"] = Json::array();
         f.move("b")["entry_clips"] = Json{{"a", {"c.ab"}}};
       }, {}},
      {"input null on the start", [](ChapterFixture& f) { f.move("s").erase("input"); }, {}},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    ChapterFixture f;
    c.patch(f);
    EXPECT_EQ(validate_with(f), c.expected);
  }
}

TEST(ChapterCatalogValidate, ClipLinkAndMoveMessages) {
  // Messages follow catalog order, and a move's transitions come after its own checks. Emptying
  // the phases of a therefore yields the message from s first, because s is checked earlier and
  // its transition looks for a phase in a. One fault can also cause a second message: when the
  // exit phase of a has a fractional end, that phase no longer counts as known, and the transition
  // to b reports it as missing.
  const std::vector<ValidateCase> cases = {
      {"clip without length, fallback, provenance", [](ChapterFixture& f) {
         // Replaces the whole clip, so fallback and provenance disappear along with the length and
         // each absence is reported. A length of 0 is whole but not above zero.
         f.p1["clips"]["c.ab"] = Json{{"duration_ms", 0}};
       }, {"clipe c.ab: duration_ms precisa ser inteiro > 0", "clipe c.ab: sem fallback procedural",
           "clipe c.ab: provenance obrigatória"}},
      {"empty provenance keys", [](ChapterFixture& f) {
         // An empty string counts like an absent key: origin is empty, the other two are missing,
         // and the messages have the same form.
         f.p1["clips"]["c.fall"]["provenance"] = Json{{"origin", ""}};
         f.p1["clips"]["c.fall"]["duration_ms"] = 12.5;
       }, {"clipe c.fall: duration_ms precisa ser inteiro > 0", "clipe c.fall: provenance.origin obrigatório",
           "clipe c.fall: provenance.license_ref obrigatório", "clipe c.fall: provenance.distribution obrigatório"}},
      {"links", [](ChapterFixture& f) {
         f.p1["links"]["l.ab"]["clips"] = Json::array();
         // c.fall exists and draws no message; the unknown clip beside it is the one named.
         f.p1["links"]["l.fall"]["clips"] = Json{"c.fall", "nope"};
       }, {"ligação l.ab: lista de clipes vazia", "ligação l.fall: clipe inexistente nope"}},
      {"two missing fields", [](ChapterFixture& f) {
         f.move("a").erase("label");
         f.move("a").erase("contacts");
         f.move("a")["repetition"] = "twice";  // not reached
       }, {"movimento a: falta o campo label", "movimento a: falta o campo contacts"}},
      {"fractional duration", [](ChapterFixture& f) { f.move("a")["duration_ms"] = 1000.5; },
       {"movimento a: duration_ms precisa ser inteiro > 0"}},
      {"missing clip", [](ChapterFixture& f) { f.move("a")["clip_id"] = "nope"; },
       {"movimento a: clipe inexistente nope"}},
      {"clip of another length", [](ChapterFixture& f) { f.p1["clips"]["c.a"]["duration_ms"] = 900; },
       {"movimento a: duração 1000 ms difere do clipe c.a (900 ms)"}},
      {"repetition and stance", [](ChapterFixture& f) {
         f.move("a")["repetition"] = "twice";
         f.move("a")["stance"] = Json{{"entry", "standing"}, {"exit", ""}};
       }, {"movimento a: repetition inválida twice", "movimento a: stance precisa de entry e exit"}},
      {"no phases", [](ChapterFixture& f) { f.move("a")["phases"] = Json::array(); },
       {"transição s → a: fase de entrada in inexistente no destino", "movimento a: phases vazia",
        "transição a → b: fase de saída exit inexistente"}},
      {"phase gap", [](ChapterFixture& f) { f.move("a")["phases"][1]["start_ms"] = 500; },
       {"movimento a: fase exit fora de ordem ou vazia"}},
      {"empty phase", [](ChapterFixture& f) {
         // The phases join without a gap and end at 1000, so the zero length of the first one is
         // the sole fault.
         f.move("a")["phases"] = Json::parse(R"([{"id":"in","start_ms":0,"end_ms":0},{"id":"exit","start_ms":0,"end_ms":1000}])");
       }, {"movimento a: fase in fora de ordem ou vazia"}},
      {"phases short of the end", [](ChapterFixture& f) { f.move("a")["phases"][1]["end_ms"] = 900; },
       {"movimento a: fases terminam em 900 ms, duração 1000 ms"}},
      {"phase not whole ends the walk", [](ChapterFixture& f) { f.move("a")["phases"][1]["end_ms"] = 999.5; },
       {"movimento a: fase sem start_ms/end_ms inteiros", "transição a → b: fase de saída exit inexistente"}},
      {"no contacts", [](ChapterFixture& f) { f.move("a")["contacts"] = Json::object(); },
       {"movimento a: contacts vazia"}},
      {"bad contacts", [](ChapterFixture& f) {
         // A contact with an empty body part or a fractional time is printed whole as JSON. A
         // well-formed one is named by its body part when it runs past the move's 1000 ms or has
         // no length, like 300 to 300.
         f.move("a")["contacts"] = Json{contact("", 0, 100), contact("LeftFoot", 0, 1200),
                                        contact("Head", 300, 300), contact("RightFoot", 0, 10.5)};
       }, {R"(movimento a: contato inválido {"body_part":"","start_ms":0,"end_ms":100,"kind":"support","source":"t"})",
           "movimento a: contato LeftFoot fora de [0, 1000] ms", "movimento a: contato Head fora de [0, 1000] ms",
           R"(movimento a: contato inválido {"body_part":"RightFoot","start_ms":0,"end_ms":10.5,"kind":"support","source":"t"})"}},
      {"input without action", [](ChapterFixture& f) {
         // An input is either null or an object with an action; a modifier alone and a plain
         // string get the same message.
         f.move("a")["input"] = Json{{"modifier", "mod_a"}};
         f.move("r")["input"] = "toprock";
         // validate demands a level even though the unlocked query treats an absent one as 0.
         f.move("r")["requirements"] = Json{{"chapter", 1}};
       }, {"movimento a: input precisa de action (ou null)", "movimento r: input precisa de action (ou null)",
           "movimento r: requirements.level inteiro obrigatório"}},
      {"entry clips", [](ChapterFixture& f) { f.move("b")["entry_clips"] = Json{{"zz", {"nope", "c.ab"}}}; },
       {"movimento b: entry_clips usa clipe inexistente nope", "movimento b: entry_clips de origem inexistente zz"}},
      {"transitions not a list skips the falls", [](ChapterFixture& f) {
         f.move("b")["transitions"] = Json::object();
         // 5000 lies far beyond the move yet goes unreported, because the wrong type of
         // transitions ends the checks of b before its recoveries are reached.
         f.move("b")["crash_recoveries"][0]["door_ms"] = 5000;
       }, {"movimento b: transitions precisa ser lista"}},
      {"start move", [](ChapterFixture& f) { f.move("s")["input"] = Json{{"action", "toprock"}}; },
       {"o movimento inicial s não deve ter input"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChapterFixture f;
    c.patch(f);
    EXPECT_EQ(validate_with(f), c.expected);
  }
}

TEST(ChapterCatalogValidate, TransitionMessages) {
  // The first transition of a, which leads to b. The return type must be a reference; a lambda
  // returning a copy would leave the fixture unchanged and the chapter sound.
  auto tr = [](ChapterFixture& f) -> Json& { return f.move("a")["transitions"][0]; };
  const std::vector<ValidateCase> cases = {
      {"not an object", [](ChapterFixture& f) { f.move("a")["transitions"] = Json{5}; },
       {"transição de a: entrada inválida"}},
      {"first missing key only", [&](ChapterFixture& f) { tr(f).erase("intent"); tr(f).erase("via"); },
       {"transição de a: falta intent"}},
      {"target outside", [&](ChapterFixture& f) { tr(f)["target_id"] = "zz"; },
       {"transição a → zz: destino fora do capítulo"}},
      {"phases, blend and links", [&](ChapterFixture& f) {
         // Four wrong values give four messages, whereas a missing key hides the faults after it.
         // Of the two links l.ab exists, so l.zz alone is named.
         tr(f)["exit_phase"] = "nope";
         tr(f)["entry_phase"] = "nope";
         tr(f)["blend_ms"] = -1;
         tr(f)["via"] = Json{"l.ab", "l.zz"};
       }, {"transição a → b: fase de saída nope inexistente", "transição a → b: fase de entrada nope inexistente no destino",
           "transição a → b: blend_ms inteiro >= 0", "transição a → b: ligação inexistente l.zz"}},
      {"via not a list", [&](ChapterFixture& f) {
         // A via of the wrong type ends the checks of this transition, but blend_ms is judged
         // before it and still reported.
         tr(f)["via"] = "l.ab";
         tr(f)["blend_ms"] = 1.5;
         tr(f)["intent"] = "complete";  // not reached
       }, {"transição a → b: blend_ms inteiro >= 0", "transição a → b: via precisa ser lista"}},
      {"direct between supports", [&](ChapterFixture& f) { tr(f)["via"] = Json::array(); },
       {"transição a → b: apoios standing → back sem ligação"}},
      {"complete on a loop", [&](ChapterFixture& f) { tr(f)["intent"] = "complete"; },
       {"transição a → b: 'complete' só vale para movimentos once"}},
      {"chosen exit to a move without input", [](ChapterFixture& f) {
         // s has no input, so a choice of the player may not lead there. Changing the intent away
         // from complete is enough to make the transition invalid.
         f.move("r")["transitions"][0]["intent"] = "go";
       }, {"transição r → s: destino sem input só pode ser alcançado por 'complete'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChapterFixture f;
    c.patch(f);
    EXPECT_EQ(validate_with(f), c.expected);
  }
}

// Recoveries are checked much like transitions, with differences worth knowing. An empty object
// lists each missing field, where a transition names just the first. With an unknown target the
// entry phase is not judged, as there is no move to look in; a target that exists but has no input
// is still searched for the phase, so two messages come out.
TEST(ChapterCatalogValidate, RecoveryMessages) {
  auto rec = [](ChapterFixture& f) -> Json& { return f.move("b")["crash_recoveries"][0]; };
  const std::vector<ValidateCase> cases = {
      {"not a list", [](ChapterFixture& f) { f.move("b")["crash_recoveries"] = Json::object(); },
       {"movimento b: crash_recoveries precisa ser lista"}},
      {"bad entries", [](ChapterFixture& f) { f.move("b")["crash_recoveries"] = Json{5, Json::object()}; },
       {"recuperação de b: entrada inválida", "recuperação de b: falta id", "recuperação de b: falta label",
        "recuperação de b: falta door_ms", "recuperação de b: falta via", "recuperação de b: falta target_id",
        "recuperação de b: falta entry_phase", "recuperação de b: falta blend_ms"}},
      {"repeated id, door and links", [&](ChapterFixture& f) {
         // Copied before the first entry loses its via, so the second keeps the id fall and gets
         // its own faults: a door at 1200, outside the range up to 1000, and an unknown link.
         Json second = rec(f);
         second["door_ms"] = 1200;
         second["via"] = Json{"l.zz"};
         f.move("b")["crash_recoveries"].push_back(second);
         // Calls rec again instead of holding a reference, because push_back may have moved the
         // elements of the list.
         rec(f)["via"] = Json::array();
       }, {"recuperação fall de b: via precisa listar a queda", "recuperação fall de b: id repetido",
           "recuperação fall de b: door_ms fora de [0, 1000]", "recuperação fall de b: ligação inexistente l.zz"}},
      {"missing target", [&](ChapterFixture& f) { rec(f)["target_id"] = "zz"; rec(f)["entry_phase"] = "zz"; },
       {"recuperação fall de b: destino inexistente zz"}},
      {"target without input", [&](ChapterFixture& f) { rec(f)["target_id"] = "s"; },
       {"recuperação fall de b: o destino precisa ser jogável (com input)",
        "recuperação fall de b: fase de entrada up inexistente no destino"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChapterFixture f;
    c.patch(f);
    EXPECT_EQ(validate_with(f), c.expected);
  }
}

TEST(ChapterCatalogValidate, UnloadedTargetsAndStart) {
  ChapterFixture f;
  // The index knows b, but its package is not loaded. That has its own message, different from the
  // one for a target outside the chapter.
  EXPECT_EQ(validate_with(f, {"p1"}), Lines{"transição a → b: pacote p2 do destino não carregado"});
  f.index["start_id"] = "b";
  // s is no longer the start, so an input on it is not refused here.
  f.move("s")["input"] = Json{{"action", "idle"}};
  EXPECT_EQ(validate_with(f, {"p1"}),
            (Lines{"transição a → b: pacote p2 do destino não carregado", "start_id b não carregado"}));
}

// ---- restriction and queries ----------------------------------------------------------------

TEST(ChapterCatalogQueries, RestrictedKeepsStartAndRecoveriesAndPrunes) {
  TempDir dir;
  ChapterFixture f;
  // b now has entry clips for two origins and r gets a second transition, which gives the calls
  // below something to keep and something to drop.
  f.move("b")["entry_clips"] = Json{{"a", {"c.ab"}}, {"r", {"c.fall"}}};
  f.move("r")["transitions"].push_back(Json::parse(
      R"({"target_id": "a", "intent": "rise", "exit_phase": "up", "entry_phase": "in", "via": [], "blend_ms": 0})"));
  ChapterAnimationCatalog cat;
  ASSERT_TRUE(cat.open(f.write(dir)));
  ASSERT_TRUE(cat.load_all());

  const ChapterAnimationCatalog none = cat.restricted({});
  // No id was asked for, yet the start s and the recovery move r remain.
  EXPECT_EQ(none.move_ids(), (Lines{"s", "r"}));
  EXPECT_EQ(json::dump(none.package_of), R"({"s":"p1","r":"p1"})");
  EXPECT_TRUE(none.moves["s"]["transitions"].empty());                 // s -> a dropped
  EXPECT_EQ(none.moves["r"]["transitions"].size(), 1u);               // r -> s stays
  EXPECT_EQ(none.moves["r"]["transitions"][0]["target_id"], "s");
  // Clips, loaded_packages and loaded_bytes are taken over whole; pruning touches the moves,
  // package_of and the references from move to move.
  EXPECT_EQ(none.clips, cat.clips);
  EXPECT_EQ(none.loaded_packages, cat.loaded_packages);
  EXPECT_EQ(none.loaded_bytes, cat.loaded_bytes);
  EXPECT_EQ(none.start_id, "s");
  EXPECT_EQ(none.revision, "t1");
  EXPECT_TRUE(none.index_folder().empty());
  EXPECT_TRUE(none.error.empty());

  const ChapterAnimationCatalog some = cat.restricted({"b", "zz"});
  // The unknown zz is dropped without an error. b comes last because the result keeps catalog
  // order.
  EXPECT_EQ(some.move_ids(), (Lines{"s", "r", "b"}));
  EXPECT_EQ(some.moves["b"]["crash_recoveries"].size(), 1u);
  // The clips for arrivals from a go together with a, while r is still present and keeps its list.
  EXPECT_EQ(json::dump(some.moves["b"]["entry_clips"]), R"({"r":["c.fall"]})");
  EXPECT_EQ(some.moves["r"]["transitions"].size(), 1u);  // r -> a pruned
  // The source is untouched.
  EXPECT_EQ(cat.moves["r"]["transitions"].size(), 2u);
  EXPECT_EQ(cat.moves["b"]["entry_clips"].size(), 2u);

  const ChapterAnimationCatalog without_target = cat.restricted({"a"});
  EXPECT_EQ(without_target.move_ids(), (Lines{"s", "a", "r"}));
  // The transition of a led to b, which was not asked for, so nothing is left of it.
  EXPECT_TRUE(without_target.moves["a"]["transitions"].empty());
}

TEST(ChapterCatalogQueries, LevelsChaptersAndDistribution) {
  TempDir dir;
  ChapterFixture f;
  f.move("r")["requirements"].erase("level");  // counts as 0
  ChapterAnimationCatalog cat;
  ASSERT_TRUE(cat.open(f.write(dir)));
  ASSERT_TRUE(cat.load_all());
  // A move is unlocked when its level is at most the given one: a asks for 1, so it is missing at
  // 0 and present at 1, and b needs more than 1 and appears at 5.
  EXPECT_EQ(cat.unlocked(0), (Lines{"s", "r"}));
  EXPECT_EQ(cat.unlocked(1), (Lines{"s", "a", "r"}));
  EXPECT_EQ(cat.unlocked(5), (Lines{"s", "a", "r", "b"}));
  // By default b still lies ahead; passing 2 brings it in, for future_moves and player_moves
  // alike.
  EXPECT_EQ(cat.future_moves(), Lines{"b"});
  EXPECT_EQ(cat.future_moves(2), Lines{});
  EXPECT_EQ(cat.player_moves(), (Lines{"s", "a", "r"}));
  // Learned ids join in catalog order; ids the chapter lacks are left out.
  EXPECT_EQ(cat.player_moves({"b", "zz", "a"}), (Lines{"s", "a", "r", "b"}));
  EXPECT_EQ(cat.player_moves({}, 2), (Lines{"s", "a", "r", "b"}));
  EXPECT_EQ(cat.undistributable_clips(), Lines{"c.b"});
}

// ---- the shipped chapter --------------------------------------------------------------------

TEST(ShippedChapterCatalog, LoadsAndValidatesClean) {
  const auto path = paths::packaged("game/data/animation/chapter_01.json");
  // Must end the test when the file is not found, because the path is dereferenced next.
  ASSERT_TRUE(path);
  ChapterAnimationCatalog cat;
  ASSERT_TRUE(cat.open(path->string())) << cat.error;
  ASSERT_TRUE(cat.load_all()) << cat.error;
  EXPECT_EQ(cat.validate(), Lines{});
  for (const char* id : {"zel.toprock", "zel.six_step", "zel.cc", "zel.baby_freeze", "zel.windmill",
                         "zel.backspin", "zel.get_up"}) {
    EXPECT_TRUE(cat.has_move(id)) << id;
  }
  EXPECT_TRUE(cat.has_move(cat.start_id));
  // clip returns a pointer, and null here would mean the idle clip is missing.
  EXPECT_NE(cat.clip("ch1.clip.idle"), nullptr);
  EXPECT_TRUE(cat.future_moves().empty());
  EXPECT_TRUE(cat.undistributable_clips().empty());
  // No shipped move is held back, so the default player list equals the whole catalog, in the same
  // order.
  EXPECT_EQ(cat.player_moves(), cat.move_ids());

  const Json& windmill = cat.moves["zel.windmill"];
  EXPECT_EQ(windmill["repetition"], "loop");
  EXPECT_GT(json::get_num(windmill, "balance_cost"), 0.0);
  // Has to end the test on an empty list, because the next check reads its first entry.
  ASSERT_FALSE(json::get_array(windmill, "crash_recoveries").empty());
  EXPECT_EQ(windmill["crash_recoveries"][0]["target_id"], "zel.get_up");
  EXPECT_EQ(cat.moves["zel.get_up"]["category"], "recovery");
  // Every move can be restricted away except the start and the recovery.
  EXPECT_EQ(cat.restricted({}).move_ids(), (Lines{cat.start_id, "zel.get_up"}));
}

}  // namespace
}  // namespace zel
