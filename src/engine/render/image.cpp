/*
 * Turns encoded bytes into 8-bit images, converts and scales those images, and writes them back
 * out as PNG. A decode is routed by the signature of the bytes to one decoder per format; each
 * checks the declared size before allocating pixels, then decodes straight into the final image.
 * The PNG and JPEG paths split in two: an outer function owns the image and a job struct, and an
 * inner one runs the C library and may be left by longjmp. Failures come back as an empty optional
 * plus a reason, which load() turns into a console warning.
 */
#include "engine/render/image.hpp"

// jpeglib.h needs the standard types declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <png.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <limits>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"

namespace zel {

Image Image::make(int w, int h, int ch, uint8_t fill) {
  Image img;
  // Negative sides become 0 first, so the product below cannot turn into a huge size_t.
  img.width = std::max(0, w);
  img.height = std::max(0, h);
  img.channels = ch;
  img.pixels.assign(size_t(img.width) * size_t(img.height) * size_t(ch), fill);
  return img;
}

Image Image::to_rgba() const {
  if (channels == 4) return *this;
  // The fill of 255 is what makes three-channel pixels opaque: their branch writes d[0] to d[2]
  // and leaves d[3] alone.
  Image out = make(width, height, 4, 255);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
    const uint8_t* s = pixels.data() + i * size_t(channels);
    uint8_t* d = out.pixels.data() + i * 4;
    if (channels == 1) {
      // The single value becomes alpha over white, so a mask can take its colour from a tint.
      d[0] = d[1] = d[2] = 255;
      d[3] = s[0];
    }  // coverage masks
    else if (channels == 2) {
      d[0] = d[1] = d[2] = s[0];
      d[3] = s[1];
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return out;
}

Image Image::resized_bilinear(int w, int h) const {
  // An empty source has nothing to sample, and its clamp range below would end at -1. The answer
  // is a zero-filled image of the requested size.
  if (w <= 0 || h <= 0 || empty()) return make(std::max(0, w), std::max(0, h), channels);
  if (w == width && h == height) return *this;
  Image out = make(w, h, channels);
  float sx = float(width) / float(w), sy = float(height) / float(h);
  for (int y = 0; y < h; ++y) {
    // Pixel centres are mapped, not corners. Shrinking 4 rows to 2 gives sy = 2, so y = 0 lands on
    // 0.5 and blends rows 0 and 1 equally. Growing 2 to 4 gives -0.25 for y = 0, which the clamp
    // pulls back to the edge row.
    float fy = std::clamp((float(y) + 0.5f) * sy - 0.5f, 0.0f, float(height - 1));
    int y0 = int(fy), y1 = std::min(y0 + 1, height - 1);
    float ty = fy - float(y0);
    for (int x = 0; x < w; ++x) {
      float fx = std::clamp((float(x) + 0.5f) * sx - 0.5f, 0.0f, float(width - 1));
      int x0 = int(fx), x1 = std::min(x0 + 1, width - 1);
      float tx = fx - float(x0);
      uint8_t* d = out.at(x, y);
      for (int c = 0; c < channels; ++c) {
        float top = at(x0, y0)[c] * (1 - tx) + at(x1, y0)[c] * tx;
        float bot = at(x0, y1)[c] * (1 - tx) + at(x1, y1)[c] * tx;
        d[c] = uint8_t(std::clamp(std::lround(top * (1 - ty) + bot * ty), 0L, 255L));
      }
    }
  }
  return out;
}

std::vector<Image> Image::mip_chain() const {
  std::vector<Image> chain{*this};
  // Each side halves until it reaches 1 and then stays there while the other goes on: 8x2 gives
  // 4x1, 2x1, 1x1.
  while (chain.back().width > 1 || chain.back().height > 1) {
    // This reference points into the vector and dies at the push_back below, so the new level has
    // to be complete before it is appended.
    const Image& s = chain.back();
    int w = std::max(1, s.width / 2), h = std::max(1, s.height / 2);
    Image d = make(w, h, channels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          // The clamps matter when a side is already 1: the same row or column is then read twice
          // and the average still divides by four.
          int x0 = std::min(2 * x, s.width - 1), x1 = std::min(2 * x + 1, s.width - 1);
          int y0 = std::min(2 * y, s.height - 1), y1 = std::min(2 * y + 1, s.height - 1);
          int sum = s.at(x0, y0)[c] + s.at(x1, y0)[c] + s.at(x0, y1)[c] + s.at(x1, y1)[c];
          // Adding 2 rounds to nearest instead of down: a sum of 7 gives 9 / 4 = 2, where 7 / 4
          // would give 1.
          d.at(x, y)[c] = uint8_t((sum + 2) / 4);
        }
    chain.push_back(std::move(d));
  }
  return chain;
}

namespace images {

namespace {

// The PNG writer may deliver its output in several pieces, so each call appends to the vector that
// encode_png passes as ctx.
void write_cb(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  auto* p = static_cast<uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

enum class Format { Unknown, Png, Jpeg, Webp };

// Every length test comes before its comparison, so short input falls through to Unknown without
// being read past its end. WebP needs 12 bytes because its tag follows the four-byte RIFF length.
Format sniff(const uint8_t* b, size_t n) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && std::memcmp(b, png, 8) == 0) return Format::Png;
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return Format::Webp;
  return Format::Unknown;
}

// The size check every format goes through before its pixels are allocated.
bool size_within_bounds(int64_t w, int64_t h, std::string* error) {
  // The sides are capped before they are multiplied, so the 64-bit product cannot overflow. The
  // two limits work together: 8192x4096 is exactly MAX_PIXELS and passes, 8192x8192 has legal
  // sides but is refused.
  if (w >= 1 && h >= 1 && w <= MAX_SIDE && h <= MAX_SIDE && w * h <= MAX_PIXELS) return true;
  if (error)
    *error = strf("tamanho %lldx%lld fora dos limites (lados de 1 a %d pixels, até %lld megapixels)", (long long)w,
                  (long long)h, MAX_SIDE, (long long)(MAX_PIXELS >> 20));
  return false;
}

// Reads a big-endian number: bytes 0, 0, 2, 0 give 512. The casts come before the shifts so that a
// high first byte does not shift into the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// libpng and libjpeg report errors by longjmp. Everything that must survive one lives in a job
// owned by the caller, so no object with a destructor is ever jumped over.
struct DecodeJob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  Channels channels = Channels::AsStored;
  Image* out = nullptr;
};

// ---- PNG (libpng) -----------------------------------------------------------------------------

struct PngJob : DecodeJob {
  size_t pos = 0;
  // The row pointers live in the job rather than in png_run, where a longjmp would skip the
  // vector's destructor.
  std::vector<png_bytep> rows;
  char message[192] = {};
};

// libpng requires its error handler not to return. The text is copied into the job first, where
// decode_png can still read it after the jump.
void png_on_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "erro");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // The test subtracts because pos + n could wrap around; pos never exceeds size, so the
  // difference cannot.
  if (n > job->size - job->pos) png_error(png, "dados terminam antes do fim da imagem");
  std::memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

bool png_run(PngJob* job) {
  // The job goes in as the error pointer, which is how png_on_error gets it back.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, png_on_error, png_on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Any libpng error from here on lands in this branch. Both pointers were set before setjmp and
  // are not modified between it and a jump, so they still hold their values here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Compressed texts and colour profiles are not used: they are skipped unread.
  static const png_byte unused[] = {'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0, 'z', 'T', 'X', 't', 0};
  // The table holds five bytes per name, four letters and a zero, and the last argument must match
  // the number of names. The call has to precede png_read_info, which already meets these chunks.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused, 3);
  png_set_read_fn(png, job, png_read_bytes);
  png_read_info(png, info);

  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  // Transparency may come from an alpha channel or from a tRNS chunk, which marks palette entries
  // or one colour as transparent.
  bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // These transforms bring every colour type to 8-bit RGB or RGBA. A 4-bit palette with tRNS ends
  // as RGBA, a 16-bit grey without it as RGB. They must all be requested before
  // png_read_update_info, which computes the resulting row size.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  int channels = alpha || job->channels == Channels::Rgba ? 4 : 3;
  if (!alpha && channels == 4) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows are about to be written through raw pointers, so a row size other than the one
  // allocated must stop the decode here.
  if (png_get_rowbytes(png, info) != size_t(w) * size_t(channels)) png_error(png, "formato de pixel inesperado");

  *job->out = Image::make(int(w), int(h), channels);
  job->rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = job->out->at(0, int(y));
  png_read_image(png, job->rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::optional<Image> decode_png(const uint8_t* data, size_t size, Channels channels, std::string* error) {
  // The header chunk comes first: its size is checked before libpng sees the file.
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    if (error) *error = "PNG sem cabeçalho";
    return std::nullopt;
  }
  if (!size_within_bounds(be32(data + 16), be32(data + 20), error)) return std::nullopt;
  Image img;
  PngJob job{{data, size, channels, &img}};
  if (!png_run(&job)) {
    // The message stays empty when creating a libpng struct fails without reporting an error.
    if (error) *error = strf("PNG inválido (%s)", job.message[0] ? job.message : "sem memória");
    return std::nullopt;
  }
  return img;
}

// ---- JPEG (libjpeg-turbo) ---------------------------------------------------------------------
// Every warning about corrupt data (a file that ends early, entropy data that does not decode)
// fails the decode too: it would leave a grey or partial picture.

// Progressive files with more scans than any encoder writes make decoding arbitrarily slow.
constexpr int MAX_JPEG_SCANS = 500;

struct JpegJob : DecodeJob {
  std::string* error = nullptr;
  bool refused = false;  // the size check refused it; error already set
  char message[JMSG_LENGTH_MAX + 32] = {};
};

// mgr has to stay the first member: libjpeg hands back a pointer to it, and the handlers cast that
// to JpegError to reach the jump buffer and the job.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  JpegJob* job;
};

[[noreturn]] void jpeg_on_error(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  (*c->err->format_message)(c, e->job->message);
  std::longjmp(e->jump, 1);
}

// Negative levels are warnings about corrupt data; the others are trace messages and are ignored.
void jpeg_on_message(j_common_ptr c, int level) {
  if (level < 0) jpeg_on_error(c);
}

void jpeg_on_progress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->is_decompressor && d->input_scan_number > MAX_JPEG_SCANS) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    std::snprintf(e->job->message, sizeof e->job->message, "mais de %d varreduras", MAX_JPEG_SCANS);
    std::longjmp(e->jump, 1);
  }
}

bool jpeg_run(JpegJob* job) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  // jpeg_std_error fills in every handler, so the replacements must be set after it. The error
  // manager itself must be in place before jpeg_create_decompress, which can already report an
  // error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_on_error;
  err.mgr.emit_message = jpeg_on_message;
  err.job = job;
  progress.progress_monitor = jpeg_on_progress;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Creating the decompressor clears the struct except for a few fields such as err, so the
  // progress monitor has to be attached afterwards.
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
  jpeg_read_header(&cinfo, TRUE);
  // The header is enough to know the size; the large working buffers come with
  // jpeg_start_decompress, after this check.
  if (!size_within_bounds(cinfo.image_width, cinfo.image_height, job->error)) {
    job->refused = true;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  int channels = job->channels == Channels::Rgba ? 4 : 3;
  cinfo.out_color_space = channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // The output must match the buffer made next, since scanlines are written into it through raw
  // pointers.
  if (int(cinfo.output_components) != channels || cinfo.output_width != cinfo.image_width ||
      cinfo.output_height != cinfo.image_height)
    ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
  *job->out = Image::make(int(cinfo.output_width), int(cinfo.output_height), channels);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = job->out->at(0, int(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<Image> decode_jpeg(const uint8_t* data, size_t size, Channels channels, std::string* error) {
  // jpeg_mem_src takes an unsigned long, which is 32 bits on some platforms where size_t is 64.
  if (size > size_t(std::numeric_limits<unsigned long>::max())) {
    if (error) *error = "JPEG grande demais";
    return std::nullopt;
  }
  Image img;
  JpegJob job{{data, size, channels, &img}, error};
  if (!jpeg_run(&job)) {
    // A refusal by the size check has already written its own reason, which must not be
    // overwritten here.
    if (error && !job.refused) *error = strf("JPEG inválido (%s)", job.message[0] ? job.message : "erro");
    return std::nullopt;
  }
  return img;
}

// ---- WebP (libwebp) ---------------------------------------------------------------------------

std::optional<Image> decode_webp(const uint8_t* data, size_t size, Channels channels, std::string* error) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, size, &f) != VP8_STATUS_OK) {
    if (error) *error = "WebP inválido";
    return std::nullopt;
  }
  if (f.has_animation) {
    if (error) *error = "WebP animado não é aceito";
    return std::nullopt;
  }
  if (!size_within_bounds(f.width, f.height, error)) return std::nullopt;
  int ch = f.has_alpha || channels == Channels::Rgba ? 4 : 3;
  Image img = Image::make(f.width, f.height, ch);
  // Rows are packed, so the stride times the height is exactly the size of the pixel buffer.
  int stride = f.width * ch;
  uint8_t* done = ch == 4 ? WebPDecodeRGBAInto(data, size, img.pixels.data(), img.pixels.size(), stride)
                          : WebPDecodeRGBInto(data, size, img.pixels.data(), img.pixels.size(), stride);
  if (!done) {
    if (error) *error = "WebP inválido";
    return std::nullopt;
  }
  return img;
}

}  // namespace

std::optional<Image> decode(const uint8_t* data, size_t size, std::string* error, Channels channels) {
  if (!data || size == 0) {
    if (error) *error = "vazio";
    return std::nullopt;
  }
  switch (sniff(data, size)) {
    case Format::Png: return decode_png(data, size, channels, error);
    case Format::Jpeg: return decode_jpeg(data, size, channels, error);
    case Format::Webp: return decode_webp(data, size, channels, error);
    case Format::Unknown: break;
  }
  if (error) *error = "formato não reconhecido (só PNG, JPEG e WebP)";
  return std::nullopt;
}

std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string* error) {
  return decode(bytes.data(), bytes.size(), error);
}

std::optional<Image> load(const std::string& path) {
  std::string p = path;
  // The test for more than 4 characters keeps a bare ".svg" as it is; "a.svg" becomes "a.png".
  // Warnings still name the path that was asked for.
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".svg") == 0) p = p.substr(0, p.size() - 4) + ".png";
  auto bytes = files::read_bytes(p);
  if (!bytes) {
    console::warn(strf("Image: arquivo não encontrado %s", path.c_str()));
    return std::nullopt;
  }
  std::string why;
  auto img = decode(*bytes, &why);
  if (!img) console::warn(strf("Image: imagem inválida %s (%s)", path.c_str(), why.c_str()));
  return img;
}

std::vector<uint8_t> encode_png(const Image& img) {
  std::vector<uint8_t> out;
  if (img.empty()) return out;
  stbi_write_png_to_func(write_cb, &out, img.width, img.height, img.channels, img.pixels.data(),
                         img.width * img.channels);
  return out;
}

Status save_png(const Image& img, const std::string& path) {
  auto bytes = encode_png(img);
  // No bytes means that the image was empty or that the encoder wrote nothing.
  if (bytes.empty()) return Status::failure("empty image");
  return files::write_atomic(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace images

int Texture::width() const { return image.width; }
int Texture::height() const { return image.height; }

std::shared_ptr<Texture> Texture::from_image(Image img, bool mipmaps) {
  auto t = std::make_shared<Texture>();
  t->image = std::move(img);
  t->mipmaps = mipmaps;
  return t;
}

std::shared_ptr<Texture> Texture::load(const std::string& path, bool mipmaps) {
  auto img = images::load(path);
  if (!img) return nullptr;
  auto t = from_image(std::move(*img), mipmaps);
  // The path is kept as requested, so a texture loaded from "x.svg" does not carry the PNG's name.
  t->path = path;
  return t;
}

}  // namespace zel
