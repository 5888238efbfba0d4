// Hostile pictures: each is refused with one warning line naming its file, read as an image file
// or embedded in a model (as a data URI or in a buffer view), and none gets anything of its
// declared size allocated (counted under AddressSanitizer).
#include <gtest/gtest.h>

#include <atomic>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "engine/gltf/gltf_data.hpp"
#include "engine/gltf/model_cache.hpp"
#include "engine/render/image.hpp"
#include "image_samples.hpp"
#include "support/test_support.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_METERS_ALLOCATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_METERS_ALLOCATIONS 1
#endif
#endif

#ifdef ZEL_METERS_ALLOCATIONS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace zel {
namespace {

// Bytes requested from the heap while metering: an upper bound on what a refusal holds at once.
std::atomic<bool> g_metering{false};
std::atomic<size_t> g_requested{0};

#ifdef ZEL_METERS_ALLOCATIONS
void on_malloc(const volatile void*, size_t size) {
  if (g_metering.load(std::memory_order_relaxed)) g_requested.fetch_add(size, std::memory_order_relaxed);
}
void on_free(const volatile void*) {}
#endif

class AllocationMeter {
 public:
  AllocationMeter() {
#ifdef ZEL_METERS_ALLOCATIONS
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(hooked);
#endif
    g_requested = 0;
    g_metering = true;
  }
  ~AllocationMeter() { g_metering = false; }
  size_t stop() {
    g_metering = false;
    return g_requested;
  }
};

constexpr size_t FEW_MEGABYTES = size_t(4) << 20;

std::vector<uint8_t> fixture(const char* name) {
  auto bytes = files::read_bytes(paths::project_root() / "tests/engine/fixtures/images" / name);
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// Start of image, a frame header of the given size and a scan header, and nothing more.
std::vector<uint8_t> jpeg_header_only(uint16_t w, uint16_t h) {
  return {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0,
          0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
}

// A lossless WebP whose header declares the given size, without the picture.
std::vector<uint8_t> webp_header_only(uint32_t w, uint32_t h) {
  uint32_t bits = (w - 1) | (h - 1) << 14;
  return {'R', 'I', 'F', 'F', 18, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F,
          uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24), 0};
}

struct Hostile {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* reason;  // a fragment of the warning line
};

std::vector<Hostile> hostile_pictures() {
  return {
      {"JPEG whose Huffman table declares 272 codes", fixture("huffman_overflow.jpg"), "JPEG inválido"},
      {"TGA header declaring 30000x30000", fixture("tga_30000x30000.tga"), "formato não reconhecido"},
      {"four bytes that read as an empty PNM", fixture("pnm_empty.pnm"), "formato não reconhecido"},
      {"PNG declaring 30000x30000", test::png_header_only(30000, 30000), "30000x30000 fora dos limites"},
      {"PNG one pixel wider than allowed", test::png_header_only(8193, 1), "8193x1 fora dos limites"},
      {"PNG one row beyond 32 megapixels", test::png_header_only(8192, 4097), "8192x4097 fora dos limites"},
      {"PNG of no pixels", test::png_header_only(0, 0), "0x0 fora dos limites"},
      {"JPEG declaring 30000x30000", jpeg_header_only(30000, 30000), "30000x30000 fora dos limites"},
      {"WebP declaring 16383x16383", webp_header_only(16383, 16383), "16383x16383 fora dos limites"},
  };
}

std::string base64(const std::vector<uint8_t>& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(in[i]) << 16 | (i + 1 < in.size() ? uint32_t(in[i + 1]) << 8 : 0) |
                 (i + 2 < in.size() ? in[i + 2] : 0);
    out += abc[v >> 18 & 63];
    out += abc[v >> 12 & 63];
    out += i + 1 < in.size() ? abc[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

// A model whose one texture is the picture, as the image's own data URI (which claims PNG
// whatever it holds) or in a buffer view.
enum class Embedding { DataUri, BufferView };

std::string model_with_picture(const std::vector<uint8_t>& picture, Embedding how) {
  Json doc = {{"asset", {{"version", "2.0"}}}, {"textures", Json::array({{{"source", 0}}})}};
  if (how == Embedding::DataUri) {
    doc["images"] = Json::array({{{"uri", "data:image/png;base64," + base64(picture)}}});
  } else {
    doc["buffers"] = Json::array({{{"uri", "data:application/octet-stream;base64," + base64(picture)},
                                   {"byteLength", picture.size()}}});
    doc["bufferViews"] = Json::array({{{"buffer", 0}, {"byteLength", picture.size()}}});
    doc["images"] = Json::array({{{"bufferView", 0}, {"mimeType", "image/png"}}});
  }
  return doc.dump();
}

TEST(ImageRefusals, HostileFilesAreRefusedWithOneWarningAndNoLargeAllocation) {
  test::TempDir tmp;
  const auto cases = hostile_pictures();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Hostile& c = cases[i];
    SCOPED_TRACE(c.name);
    // Every file is called .png: the name is never what decides the format.
    auto path = tmp.write("picture" + std::to_string(i) + ".png", std::string(c.bytes.begin(), c.bytes.end()));
    console::Capture cap;
    AllocationMeter meter;
    auto img = images::load(path.string());
    size_t requested = meter.stop();
    EXPECT_FALSE(img);
    ASSERT_EQ(cap.warnings().size(), 1u);
    EXPECT_NE(cap.warnings()[0].find(path.string()), std::string::npos) << cap.warnings()[0];
    EXPECT_NE(cap.warnings()[0].find(c.reason), std::string::npos) << cap.warnings()[0];
    EXPECT_LT(requested, FEW_MEGABYTES);
  }
}

TEST(ImageRefusals, HostilePicturesInsideAModelAreRefusedWithTheModelsWarning) {
  test::TempDir tmp;
  const auto cases = hostile_pictures();
  for (Embedding how : {Embedding::DataUri, Embedding::BufferView}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const Hostile& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + (how == Embedding::DataUri ? ", data URI" : ", buffer view"));
      auto path = tmp.write("model" + std::to_string(i) + ".gltf", model_with_picture(c.bytes, how));
      console::Capture cap;
      AllocationMeter meter;
      auto model = ModelResource::load(path);
      size_t requested = meter.stop();
      EXPECT_FALSE(model);
      ASSERT_EQ(cap.warnings().size(), 1u);
      const std::string line = cap.warnings()[0];
      EXPECT_NE(line.find(path.string()), std::string::npos) << line;
      EXPECT_NE(line.find("imagem 0"), std::string::npos) << line;
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
      EXPECT_LT(requested, FEW_MEGABYTES);
    }
  }
}

// The same models carrying a well-formed picture load, so the refusals above are the picture's.
TEST(ImageRefusals, WellFormedPicturesInsideAModelBecomeItsTextures) {
  test::TempDir tmp;
  for (const auto& s : test::image_samples()) {
    for (Embedding how : {Embedding::DataUri, Embedding::BufferView}) {
      SCOPED_TRACE(s.file + (how == Embedding::DataUri ? ", data URI" : ", buffer view"));
      auto path = tmp.write("model.gltf", model_with_picture(s.bytes, how));
      gltf::GltfData data;
      Status st = gltf::read_gltf_file(path, &data);
      ASSERT_TRUE(st.ok) << st.error;
      ASSERT_EQ(data.textures.size(), 1u);
      ASSERT_TRUE(data.textures[0]);
      const Image& img = data.textures[0]->image;
      EXPECT_EQ(img.channels, 4);
      EXPECT_EQ(img.width, s.expected.width);
      EXPECT_EQ(img.height, s.expected.height);
      Image want = s.expected.to_rgba();
      ASSERT_EQ(img.pixels.size(), want.pixels.size());
      EXPECT_LE(test::largest_difference(img, want), s.tolerance);
    }
  }
}

}  // namespace
}  // namespace zel
