/*
 * Covers the small core services: console capture, clocks, random numbers and hashes, UTF-8 text,
 * message formatting and records with extra keys. Each test builds its own objects, and the random
 * ones use fixed seeds, so their draws repeat from run to run. The record test relies on the small
 * Tagged type, which pairs one typed field with the extras held by Record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/record.hpp"
#include "core/rng.hpp"
#include "core/strf.hpp"
#include "core/utf8.hpp"

namespace zel {
namespace {

TEST(Console, CaptureSeesTaggedLinesAndWarnings) {
  console::Capture cap;
  console::tagged("session", "pronto");
  console::warn("BeatMap: JSON inválido em x.json");
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"[session] pronto", "BeatMap: JSON inválido em x.json"}));
  EXPECT_EQ(cap.warnings(), (std::vector<std::string>{"BeatMap: JSON inválido em x.json"}));
  {
    // While open, the inner capture takes the lines; once it is destroyed at the brace, output
    // reaches the outer one again.
    console::Capture inner;
    console::print("dentro");
    EXPECT_EQ(inner.lines().size(), 1u);
  }
  console::print("fora");
  EXPECT_TRUE(cap.contains("fora"));
  EXPECT_FALSE(cap.contains("dentro"));
}

TEST(Clock, ManualClockAndDateTexts) {
  ManualClock clock(1500);
  clock.advance_seconds(0.25);
  EXPECT_EQ(clock.usec(), 251500);
  // 1500 + 250000 microseconds is 251.5 ms, and the half is dropped.
  EXPECT_EQ(clock.msec(), 251);
  EXPECT_EQ(datetime_utc_text(0), "1970-01-01T00:00:00");
  EXPECT_EQ(datetime_utc_text(1798675200), "2026-12-31T00:00:00");
  // Local time depends on the machine, so only the shape of the text is checked.
  EXPECT_TRUE(std::regex_match(datetime_local_text(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  auto a = SystemClock::instance().usec();
  EXPECT_GE(SystemClock::instance().usec(), a);
}

TEST(Rng, SameSeedSameSequenceAndFixedValues) {
  Rng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    auto x = a.next_u64();
    EXPECT_EQ(x, b.next_u64());
    // Differences are accumulated over all 100 draws, so one chance match between seeds would not
    // fail the test.
    differs |= x != c.next_u64();
  }
  EXPECT_TRUE(differs);
  // Pinned values: a change of algorithm would change every saved or compared draw.
  Rng pinned(1);
  EXPECT_EQ(pinned.next_u64(), 0xb3f2af6d0fc710c5ull);
  EXPECT_EQ(hash64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(hash64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(hash64("foobar"), 0x85944171f73967e8ull);
}

TEST(Rng, RangesAndGaussianMoments) {
  Rng r(7);
  double sum = 0, sq = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double f = r.randf();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
    auto k = r.randi_range(3, 5);
    ASSERT_TRUE(k >= 3 && k <= 5);
    double g = r.randfn(2.0, 0.5);
    sum += g;
    sq += g * g;
  }
  // The variance is the mean of the squares minus the square of the mean. With 20000 draws of
  // deviation 0.5 the mean's standard error is about 0.0035, so 0.02 leaves ample room.
  double mean = sum / n, var = sq / n - mean * mean;
  EXPECT_NEAR(mean, 2.0, 0.02);
  EXPECT_NEAR(std::sqrt(var), 0.5, 0.02);
  EXPECT_EQ(r.randi_range(9, 9), 9);
  // Ranges wider than the largest signed integer stay inside their bounds.
  constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  // The first pair spans 2^64 values, a count that wraps to zero in 64 bits. The last pair is
  // given in reverse order, which is why the check below uses min and max.
  const std::pair<std::int64_t, std::int64_t> wide[] = {{lo, hi}, {-5, hi}, {lo, 5}, {hi, -1}};
  for (const auto& [from, to] : wide) {
    for (int i = 0; i < 200; ++i) {
      auto k = r.randi_range(from, to);
      ASSERT_TRUE(k >= std::min(from, to) && k <= std::max(from, to)) << from << " " << to;
    }
  }
}

TEST(Utf8, CountsTruncatesAndUppercasesPortuguese) {
  EXPECT_EQ(utf8::length("ação"), 4u);
  EXPECT_EQ(utf8::length(""), 0u);
  EXPECT_EQ(utf8::length("\xff\xfe"), 2u);  // stray bytes count one each
  EXPECT_EQ(utf8::truncate("açãoé", 3), "açã");
  EXPECT_EQ(utf8::truncate("ab", 5), "ab");
  // The lead byte announces three bytes but only two are there; it then counts as one character by
  // itself.
  EXPECT_EQ(utf8::truncate("\xe2\x82", 1), "\xe2");  // never reads past a cut sequence
  EXPECT_EQ(utf8::upper("ação coração é õ ü ñ ß"), "AÇÃO CORAÇÃO É Õ Ü Ñ ß");
  EXPECT_EQ(utf8::upper("meu repertório"), "MEU REPERTÓRIO");
  EXPECT_EQ(utf8::lower("SÃO BENTO"), "são bento");
  EXPECT_EQ(utf8::encode(utf8::decode("🙂x")), "🙂x");
}

TEST(Strf, FormatsMessages) {
  EXPECT_EQ(strf("BeatMap: JSON inválido em %s", "a.json"), "BeatMap: JSON inválido em a.json");
  // 1.005 is stored slightly below its decimal value, so two places give 1.00, not 1.01.
  EXPECT_EQ(strf("%.2f|%d", 1.005, 7), "1.00|7");
  EXPECT_EQ(strf("%s", std::string(500, 'x').c_str()).size(), 500u);
}

class Tagged : public Record {
 public:
  int value = 0;
  // The typed key is written before the extras, which puts it first in the text.
  Json to_json() const override {
    Json out = {{"value", value}};
    write_extras(out);
    return out;
  }
  static Ref<Tagged> from_json(const Json& j) {
    auto r = std::make_shared<Tagged>();
    r->value = static_cast<int>(json::get_int(j, "value"));
    // The list names the keys already held in typed fields; other members of j are kept as extras,
    // which is how presented_beat survives reading back.
    r->keep_extras(j, {"value"});
    return r;
  }
};

TEST(Record, ExtrasTravelWithTheSharedRecord) {
  auto rec = std::make_shared<Tagged>();
  rec->value = 3;
  Ref<Tagged> alias = rec;
  // Both pointers share one record, so what is set through alias must appear in the output of rec.
  alias->set_extra("presented_beat", 12.5);
  alias->set_extra("value", 99);  // never overrides a typed key on output
  EXPECT_EQ(json::dump(rec->to_json()), R"({"value":3,"presented_beat":12.5})");
  auto back = Tagged::from_json(rec->to_json());
  EXPECT_EQ(back->value, 3);
  EXPECT_EQ(json::dump(back->to_json()), json::dump(rec->to_json()));
}

}  // namespace
}  // namespace zel
