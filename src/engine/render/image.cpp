#include "engine/render/image.hpp"

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"

namespace zel {

Image Image::make(int w, int h, int ch, uint8_t fill) {
  Image img;
  img.width = std::max(0, w);
  img.height = std::max(0, h);
  img.channels = ch;
  img.pixels.assign(size_t(img.width) * size_t(img.height) * size_t(ch), fill);
  return img;
}

Image Image::to_rgba() const {
  if (channels == 4) return *this;
  Image out = make(width, height, 4, 255);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
    const uint8_t* s = pixels.data() + i * size_t(channels);
    uint8_t* d = out.pixels.data() + i * 4;
    if (channels == 1) {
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
  if (w <= 0 || h <= 0 || empty()) return make(std::max(0, w), std::max(0, h), channels);
  if (w == width && h == height) return *this;
  Image out = make(w, h, channels);
  float sx = float(width) / float(w), sy = float(height) / float(h);
  for (int y = 0; y < h; ++y) {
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
  while (chain.back().width > 1 || chain.back().height > 1) {
    const Image& s = chain.back();
    int w = std::max(1, s.width / 2), h = std::max(1, s.height / 2);
    Image d = make(w, h, channels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          int x0 = std::min(2 * x, s.width - 1), x1 = std::min(2 * x + 1, s.width - 1);
          int y0 = std::min(2 * y, s.height - 1), y1 = std::min(2 * y + 1, s.height - 1);
          int sum = s.at(x0, y0)[c] + s.at(x1, y0)[c] + s.at(x0, y1)[c] + s.at(x1, y1)[c];
          d.at(x, y)[c] = uint8_t((sum + 2) / 4);
        }
    chain.push_back(std::move(d));
  }
  return chain;
}

namespace images {

namespace {
bool is_webp(const std::vector<uint8_t>& b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}
void write_cb(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  auto* p = static_cast<uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string* error) {
  if (bytes.empty()) {
    if (error) *error = "empty";
    return std::nullopt;
  }
  if (is_webp(bytes)) {
    int w = 0, h = 0;
    uint8_t* px = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!px) {
      if (error) *error = "webp";
      return std::nullopt;
    }
    Image img = Image::make(w, h, 4);
    std::memcpy(img.pixels.data(), px, img.pixels.size());
    WebPFree(px);
    return img;
  }
  if (bytes.size() > size_t(INT32_MAX)) {
    if (error) *error = "too large";
    return std::nullopt;
  }
  int w = 0, h = 0, ch = 0;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &ch, 0);
  if (!px) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "decode";
    return std::nullopt;
  }
  // Grey pictures are colour pictures with equal channels (one-channel images in memory are
  // coverage masks, which is not what a grey file means).
  int out_ch = ch == 1 ? 3 : ch == 2 ? 4 : ch;
  Image img = Image::make(w, h, out_ch);
  if (out_ch == ch) {
    std::memcpy(img.pixels.data(), px, img.pixels.size());
  } else {
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
      uint8_t* d = img.pixels.data() + i * size_t(out_ch);
      d[0] = d[1] = d[2] = px[i * size_t(ch)];
      if (ch == 2) d[3] = px[i * 2 + 1];
    }
  }
  stbi_image_free(px);
  return img;
}

std::optional<Image> load(const std::string& path) {
  std::string p = path;
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".svg") == 0) p = p.substr(0, p.size() - 4) + ".png";
  auto bytes = files::read_bytes(p);
  if (!bytes) {
    console::warn(strf("Image: arquivo não encontrado %s", path.c_str()));
    return std::nullopt;
  }
  std::string why;
  auto img = decode(*bytes, &why);
  if (!img) console::warn(strf("Image: imagem inválida %s", path.c_str()));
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
  t->path = path;
  return t;
}

}  // namespace zel
