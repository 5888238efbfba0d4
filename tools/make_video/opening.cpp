#include "opening.hpp"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "core/files.hpp"
#include "core/rng.hpp"
#include "dmath.hpp"
#include "ogv_writer.hpp"

namespace zel::make_video::opening {

struct Art::Face {
  std::vector<std::uint8_t> bytes;
  stbtt_fontinfo info{};
  std::vector<int> glyphs;  // the word's glyphs
  double width_per_px = 0.0;  // the word's advance width at one pixel per em
  double cap_per_px = 0.0;    // the capitals' height at one pixel per em
  double rest_size = 0.0;     // pixels per em when the word rests
};

namespace {

constexpr double SLIDE_FROM_S = 0.1;
constexpr double PULSE_S = 0.22;      // how long the swell of each beat lasts
constexpr double PULSE_SCALE = 0.10;  // how much the word swells
constexpr double BAR_GROW_S = 0.15;
constexpr double SHADOW_PX = 7.0;
constexpr double WORD_SHARE = 0.66;  // the resting word's width over the picture's

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Coverage (0..1) of the word drawn at pen start (x, baseline) at `size` pixels per em.
void rasterise(const Art::Face& f, double size, double x, double baseline, std::vector<float>& cov) {
  std::fill(cov.begin(), cov.end(), 0.0f);
  const float sc = stbtt_ScaleForMappingEmToPixels(&f.info, static_cast<float>(size));
  std::vector<unsigned char> bitmap;
  double pen = x;
  for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
    const int g = f.glyphs[i];
    if (i > 0) pen += stbtt_GetGlyphKernAdvance(&f.info, f.glyphs[i - 1], g) * static_cast<double>(sc);
    const double ix = std::floor(pen), iy = std::floor(baseline);
    const float fx = static_cast<float>(pen - ix), fy = static_cast<float>(baseline - iy);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&f.info, g, sc, sc, fx, fy, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w > 0 && h > 0) {
      bitmap.assign(static_cast<std::size_t>(w) * h, 0);
      stbtt_MakeGlyphBitmapSubpixel(&f.info, bitmap.data(), w, h, w, sc, sc, fx, fy, g);
      for (int by = 0; by < h; ++by) {
        const int py = static_cast<int>(iy) + y0 + by;
        if (py < 0 || py >= HEIGHT) continue;
        for (int bx = 0; bx < w; ++bx) {
          const int px = static_cast<int>(ix) + x0 + bx;
          if (px < 0 || px >= WIDTH) continue;
          float& c = cov[static_cast<std::size_t>(py) * WIDTH + px];
          c = std::max(c, bitmap[static_cast<std::size_t>(by) * w + bx] / 255.0f);
        }
      }
    }
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&f.info, g, &advance, &bearing);
    pen += advance * static_cast<double>(sc);
  }
}

// How much of pixel column/row [p, p + 1) lies inside [from, to).
double span(double p, double from, double to) { return clamp01(std::min(p + 1.0, to) - std::max(p, from)); }

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double k) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * clamp01(k)));
}

}  // namespace

double beat_s(int k) { return k * 60.0 / BPM; }

std::optional<Art> Art::load(const std::filesystem::path& root, std::string* error) {
  auto face = std::make_shared<Face>();
  auto bytes = files::read_bytes(root / FONT);
  if (!bytes || !stbtt_InitFont(&face->info, bytes->data(), stbtt_GetFontOffsetForIndex(bytes->data(), 0))) {
    if (error) *error = std::string("fonte ausente ou ilegível: ") + FONT;
    return std::nullopt;
  }
  face->bytes = std::move(*bytes);
  // The info points into the bytes: set it up again over the copy the face keeps.
  stbtt_InitFont(&face->info, face->bytes.data(), stbtt_GetFontOffsetForIndex(face->bytes.data(), 0));
  const double unit = stbtt_ScaleForMappingEmToPixels(&face->info, 1.0f);
  double width = 0.0;
  for (const char* c = WORD; *c; ++c) {
    const int g = stbtt_FindGlyphIndex(&face->info, *c);
    if (g == 0) {
      if (error) *error = std::string("a fonte não tem as letras de ") + WORD;
      return std::nullopt;
    }
    if (!face->glyphs.empty()) width += stbtt_GetGlyphKernAdvance(&face->info, face->glyphs.back(), g) * unit;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face->info, g, &advance, &bearing);
    width += advance * unit;
    face->glyphs.push_back(g);
  }
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBox(&face->info, face->glyphs.front(), &x0, &y0, &x1, &y1);
  face->width_per_px = width;
  face->cap_per_px = y1 * unit;
  face->rest_size = WORD_SHARE * WIDTH / width;
  Art art;
  art._face = std::move(face);
  return art;
}

Layout Art::layout(double t) const {
  const Face& f = *_face;
  const double land = beat_s(1);
  const double p = clamp01((t - SLIDE_FROM_S) / (land - SLIDE_FROM_S));
  const double rest = 1.0 - p;
  const double eased = 1.0 - rest * rest * rest;
  double pulse = 0.0;
  int beats = 0;
  for (int k = 1; k <= BEATS; ++k) {
    if (t + 1e-9 < beat_s(k)) continue;
    // A swell that settles within the beat, so the frames between the beats stand still.
    const double u = clamp01((t - beat_s(k)) / PULSE_S);
    pulse += (1.0 - u) * (1.0 - u);
    beats = k;
  }
  const double scale = 1.0 + PULSE_SCALE * pulse;
  const double rest_width = f.width_per_px * f.rest_size;
  const double travel = WIDTH / 2.0 + rest_width / 2.0 + 40.0;
  const double centre = WIDTH / 2.0 - travel * (1.0 - eased);
  // While it slides the shadow trails behind, by the word's speed.
  const double speed = p > 0.0 && p < 1.0 ? travel * 3.0 * rest * rest / (land - SLIDE_FROM_S) : 0.0;
  const double trail = std::min(48.0, speed * 0.035);

  Layout l;
  l.size = f.rest_size * scale;
  l.width = f.width_per_px * l.size;
  l.left = centre - l.width / 2.0;
  l.baseline = HEIGHT / 2.0 - 14.0 + f.cap_per_px * l.size / 2.0;
  l.shadow_dx = SHADOW_PX * (1.0 + 1.3 * pulse) - trail;
  l.shadow_dy = SHADOW_PX * (1.0 + 1.3 * pulse);
  if (beats > 0) {
    const double g = clamp01((t - beat_s(beats)) / BAR_GROW_S);
    const double grown = 1.0 - (1.0 - g) * (1.0 - g);
    l.bar_width = rest_width * ((beats - 1) + grown) / BEATS;
  }
  l.bar_left = WIDTH / 2.0 - rest_width / 2.0;
  l.bar_top = HEIGHT / 2.0 - 14.0 + f.cap_per_px * f.rest_size / 2.0 + 0.3 * f.rest_size;
  l.bar_height = 0.07 * f.rest_size;
  return l;
}

void Art::draw(int index, std::vector<std::uint8_t>& rgb) const {
  const Layout l = layout(static_cast<double>(index) / FPS);
  std::vector<float> word(static_cast<std::size_t>(WIDTH) * HEIGHT), shadow(word.size());
  rasterise(*_face, l.size, l.left, l.baseline, word);
  rasterise(*_face, l.size, l.left + l.shadow_dx, l.baseline + l.shadow_dy, shadow);
  rgb.resize(word.size() * 3);
  for (int y = 0; y < HEIGHT; ++y) {
    const double bar_y = span(y, l.bar_top, l.bar_top + l.bar_height);
    for (int x = 0; x < WIDTH; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * WIDTH + x;
      const double bar = bar_y * span(x, l.bar_left, l.bar_left + l.bar_width);
      const double pink = std::max<double>(shadow[i], bar);
      std::uint8_t* out = rgb.data() + i * 3;
      out[0] = mix(mix(INK.r, PINK.r, pink), YELLOW.r, word[i]);
      out[1] = mix(mix(INK.g, PINK.g, pink), YELLOW.g, word[i]);
      out[2] = mix(mix(INK.b, PINK.b, pink), YELLOW.b, word[i]);
    }
  }
}

synth::Buffer sting() {
  synth::Buffer b(RATE, static_cast<std::int64_t>(FRAMES) * RATE / FPS, false);
  Rng rng(0x5a454c56);  // fixed: the same sting every run
  auto at = [](double s) { return static_cast<std::int64_t>(std::lround(s * RATE)); };

  // A noise sweep rising under the slide, cut off on the landing.
  {
    synth::Svf bp;
    const std::int64_t from = at(SLIDE_FROM_S), to = at(beat_s(1));
    for (std::int64_t i = from; i < to; ++i) {
      const double p = static_cast<double>(i - from) / static_cast<double>(to - from);
      bp.set(400.0 + 5200.0 * p * p, 2.2, RATE);
      bp.step(rng.randf_range(-1.0, 1.0));
      const double v = 0.35 * p * p * bp.band();
      b.add_mono(i, v, 0.6 * (p - 0.5));
    }
  }
  const synth::KickTone kick{.start_hz = 160.0, .end_hz = 46.0, .decay_s = 0.32, .click = 0.3, .drive = 1.4};
  synth::StabTone stab;
  stab.decay_s = 0.32;
  stab.length_s = 0.9;
  // F minor on the landing, then up to A flat major on the fourth beat.
  const std::vector<double> land = {53, 60, 65, 68, 72}, last = {56, 63, 68, 72, 75};
  synth::kick(b, at(beat_s(1)), kick, 0.9, rng);
  synth::crash(b, at(beat_s(1)), 0.35, rng);
  synth::stab(b, at(beat_s(1)), land, stab, 0.32);
  synth::kick(b, at(beat_s(2)), kick, 0.75, rng);
  synth::clap(b, at(beat_s(2)), 0.45, rng);
  synth::kick(b, at(beat_s(3)), kick, 0.75, rng);
  synth::clap(b, at(beat_s(3)), 0.45, rng);
  synth::kick(b, at(beat_s(4)), kick, 0.9, rng);
  stab.decay_s = 0.45;
  synth::stab(b, at(beat_s(4)), last, stab, 0.34);
  b.mix_in(synth::reverb(b, 1.1, 0.45), 0.22);
  // The last frames fade out, so the cut at 3 s is silent.
  const std::int64_t fade = at(0.12);
  for (std::int64_t i = 0; i < fade; ++i) {
    const double k = static_cast<double>(i) / static_cast<double>(fade);
    const std::int64_t f = b.frames() - 1 - i;
    b.add(f, -b.left(f) * (1.0 - k), -b.right(f) * (1.0 - k));
  }
  // Brought to full scale, then softly limited below it (room for the codec's overshoot).
  if (b.peak() > 0.0) b.scale(1.0 / b.peak());
  b.soft_clip(1.2, 0.75);
  return b;
}

std::optional<std::vector<std::uint8_t>> make(const std::filesystem::path& root, std::string* error) {
  auto art = Art::load(root, error);
  if (!art) return std::nullopt;
  const synth::Buffer sound = sting();
  VideoSpec spec;
  spec.width = WIDTH;
  spec.height = HEIGHT;
  spec.fps = FPS;
  spec.frames = FRAMES;
  spec.quality = QUALITY;
  AudioTrack track;
  track.audio = &sound;
  track.channels = 2;
  track.quality = SOUND_QUALITY;
  track.tags = {{"TITLE", "ZELVORA"}};
  return encode_ogv(spec, [&art](int index, std::vector<std::uint8_t>& rgb) { art->draw(index, rgb); }, track, error);
}

}  // namespace zel::make_video::opening
