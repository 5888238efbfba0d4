// Malformed glTF input: every case gives an error value with a reason, none crashes; mutated
// bytes of a valid file are read without memory errors (run under the asan preset).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/rng.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/render/image.hpp"
#include "gltf_test_model.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Holds a binary glTF file as its two parts, ready to edit. split() fills it from file bytes, a
// test changes the JSON or the binary data, and join() writes a file again with chunk lengths that
// fit. The importer therefore meets the edited content itself, not a header that disagrees with
// it.
struct Glb {
  Json json;
  std::vector<uint8_t> bin;
};

// Copies the bytes because the offset need not suit a direct uint32_t read. There is no range
// check: at + 4 must lie within b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Expects a well-formed file, since the parse result is dereferenced untested. The JSON length
// sits at byte 12, after the 12-byte file header, and the JSON text starts at 20, after its 8-byte
// chunk header.
Glb split(const std::vector<uint8_t>& bytes) {
  Glb g;
  uint32_t json_len = u32(bytes, 12);
  g.json = *json::parse(std::string(bytes.begin() + 20, bytes.begin() + 20 + json_len));
  size_t bin_at = 20 + json_len;
  // A file may end after its JSON, and bin then stays empty. With a JSON chunk of 100 bytes, the
  // next chunk header would be at 120 and its data at 128.
  if (bin_at + 8 <= bytes.size()) {
    uint32_t bin_len = u32(bytes, bin_at);
    g.bin.assign(bytes.begin() + long(bin_at) + 8, bytes.begin() + long(bin_at) + 8 + bin_len);
  }
  return g;
}

// Pads both chunks to a multiple of four, as the format asks: spaces for JSON, where they are
// harmless, and zeros for binary data. The padding goes into local copies, and
// buffers[0].byteLength is left to whoever changed bin.
std::vector<uint8_t> join(const Glb& g) {
  std::string text = g.json.dump();
  while (text.size() % 4) text.push_back(' ');
  std::vector<uint8_t> bin = g.bin;
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
  };
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  put(2);
  // Counts the padded sizes and must agree with what is written below. For 100 bytes of JSON and
  // 40 of binary data it gives 12 + 8 + 100 + 8 + 40 = 168.
  put(uint32_t(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
  put(uint32_t(text.size()));
  put(0x4E4F534A);
  out.insert(out.end(), text.begin(), text.end());
  if (!bin.empty()) {
    put(uint32_t(bin.size()));
    put(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

// The model is exported once, on the first call, and the tests share the bytes, so they work on
// copies. The lambda uses EXPECT because gtest's ASSERT macros return without a value and would
// not compile here.
const std::vector<uint8_t>& valid_glb() {
  static const std::vector<uint8_t> bytes = [] {
    test::RigModel rig;
    std::vector<uint8_t> out;
    EXPECT_TRUE(export_glb(*rig.root, &out).ok);
    return out;
  }();
  return bytes;
}

// Adds an image of the given bytes (in the binary chunk) used as the first material's colour.
void add_image(Glb& g, const std::vector<uint8_t>& data) {
  while (g.bin.size() % 4) g.bin.push_back(0);
  // Taken after the padding, so the view starts on a multiple of four: 13 existing bytes put the
  // image at 16.
  size_t at = g.bin.size();
  g.bin.insert(g.bin.end(), data.begin(), data.end());
  g.json["buffers"][0]["byteLength"] = g.bin.size();
  g.json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", data.size()}});
  // The view just pushed is the last one, hence size() - 1. The images and textures arrays are
  // replaced whole, so source 0 and index 0 both lead to this image.
  g.json["images"] = Json::array({{{"bufferView", g.json["bufferViews"].size() - 1}, {"mimeType", "image/png"}}});
  g.json["textures"] = Json::array({{{"source", 0}}});
  g.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
}

// One way to spoil a valid file. The fragment ties the failure to its intended cause, so a file
// refused for some other fault does not pass for the right one.
struct BadCase {
  const char* name;
  std::function<void(Glb&)> edit;
  const char* reason;  // a fragment of the error
};

// Also the control for the "bad image data" case below: add_image() with a real PNG gives a file
// that imports, so that case fails because of its bytes.
TEST(GltfMalformed, ValidFileWithAnImageImports) {
  Glb g = split(valid_glb());
  add_image(g, images::encode_png(Image::make(2, 2, 4, 200)));
  GltfImportResult r = import_gltf(join(g));
  ASSERT_TRUE(r.ok()) << r.status.error;
  // dynamic_cast gives null for an absent node or another node type, and the chain of && then
  // stops before any dereference.
  auto* body = dynamic_cast<MeshInstance3D*>(r.root->get_node("Armature/Skeleton/body"));
  ASSERT_TRUE(body && body->active_material(0) && body->active_material(0)->albedo_texture);
  EXPECT_EQ(body->active_material(0)->albedo_texture->width(), 2);
}

TEST(GltfMalformed, EditedDocumentsGiveErrors) {
  // The edits use fixed positions, such as skins[1] and nodes[2], so they depend on the order in
  // which the rig is exported. Adding node 1 under node 2, for example, closes a cycle only while
  // node 2 lies below node 1.
  const BadCase cases[] = {
      {"accessor count beyond its view", [](Glb& g) { g.json["accessors"][0]["count"] = 1000000; }, "accessor 0"},
      {"accessor offset beyond its view", [](Glb& g) { g.json["accessors"][0]["byteOffset"] = 4000000000u; }, "accessor 0"},
      {"accessor naming a missing view", [](Glb& g) { g.json["accessors"][0]["bufferView"] = 999; }, ""},
      {"view beyond its buffer",
       [](Glb& g) { g.json["bufferViews"][0]["byteLength"] = 1u << 30; }, ""},
      {"indices that are not scalars",
       [](Glb& g) { g.json["meshes"][0]["primitives"][0]["indices"] = g.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"]; },
       "índices"},
      {"skin naming a missing node", [](Glb& g) { g.json["skins"][1]["joints"][0] = 999; }, "pele"},
      {"skin naming a joint twice", [](Glb& g) { g.json["skins"][1]["joints"][1] = g.json["skins"][1]["joints"][0]; }, "repetida"},
      {"inverse binds of another type",
       [](Glb& g) { g.json["skins"][1]["inverseBindMatrices"] = g.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"]; },
       "inverseBindMatrices"},
      {"node naming a missing mesh", [](Glb& g) { g.json["nodes"][0]["mesh"] = 77; }, "malha"},
      {"child naming a missing node", [](Glb& g) { g.json["nodes"][0]["children"] = Json::array({4242}); }, "filho"},
      {"hierarchy with a cycle", [](Glb& g) { g.json["nodes"][2]["children"].push_back(1); }, ""},
      {"animation on a missing node", [](Glb& g) { g.json["animations"][0]["channels"][0]["target"]["node"] = 500; }, ""},
      {"animation input of the wrong type",
       [](Glb& g) { g.json["animations"][0]["samplers"][0]["input"] = g.json["animations"][0]["samplers"][0]["output"]; }, ""},
      {"bad image data", [](Glb& g) { add_image(g, {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8}); }, "imagem"},
      {"external buffer outside the folder", [](Glb& g) { g.json["buffers"].push_back({{"uri", "../../etc/passwd"}, {"byteLength", 4}}); }, ""},
      {"not a glTF at all", [](Glb& g) { g.json = Json::array({1, 2, 3}); }, ""},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one edit from leaking into the next.
    Glb g = split(valid_glb());
    c.edit(g);
    GltfImportResult r = import_gltf(join(g));
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.root, nullptr) << c.name;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.status.error.rfind("GltfImport: ", 0), 0u) << c.name << ": " << r.status.error;
    EXPECT_NE(r.status.error.find(c.reason), std::string::npos) << c.name << ": " << r.status.error;
  }
}

TEST(GltfMalformed, TruncatedFilesGiveErrors) {
  const auto& full = valid_glb();
  // 12 keeps the file header alone, 19 stops one byte short of the end of the JSON chunk header,
  // and 20 has that header with no JSON after it. The casts give the list a single element type.
  for (size_t len : {size_t(0), size_t(3), size_t(12), size_t(19), size_t(20), size_t(64), full.size() / 2, full.size() - 4,
                     full.size() - 1}) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(len));
    GltfImportResult r = import_gltf(cut);
    EXPECT_FALSE(r.ok()) << len;
    EXPECT_FALSE(r.status.error.empty()) << len;
  }
}

TEST(GltfMalformed, MissingFileGivesError) {
  test::TempDir dir;
  GltfImportResult r = import_gltf(dir / "nothing.glb");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.status.error.find("nothing.glb"), std::string::npos);
}

// External images are read from the model's folder only.
TEST(GltfMalformed, ExternalFilesOnlyFromTheModelFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "models");
  auto png = images::encode_png(Image::make(1, 1, 4, 90));
  files::write_atomic(dir / "models" / "tex.png", std::string(png.begin(), png.end()));
  // The same valid PNG as in the model folder, so location is the only difference between the two
  // cases and a refusal cannot come from decoding.
  files::write_atomic(dir / "secret.png", std::string(png.begin(), png.end()));
  for (auto [uri, loads] : {std::pair{"tex.png", true}, std::pair{"../secret.png", false}}) {
    Glb g = split(valid_glb());
    g.json["images"] = Json::array({{{"uri", uri}}});
    g.json["textures"] = Json::array({{{"source", 0}}});
    g.json["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    auto bytes = join(g);
    // The model goes to disk and is imported by path, which gives the relative URI a folder to
    // start from. From models/, "../secret.png" names a file that does exist.
    files::write_atomic(dir / "models" / "m.glb", std::string(bytes.begin(), bytes.end()));
    GltfImportResult r = import_gltf(dir / "models" / "m.glb");
    // ok() is tested first because a failed import has no root to search. Either a failed import
    // or a model without the texture counts as not loaded.
    bool textured = r.ok() && dynamic_cast<MeshInstance3D*>(r.root->get_node("Armature/Skeleton/body"))->active_material(0)->albedo_texture;
    EXPECT_EQ(textured, loads) << uri << " " << r.status.error;
  }
}

// Mutated bytes of a valid file: byte flips anywhere, digit changes inside the JSON (which
// turn into wrong indices, counts and offsets) and random cuts. Each import either succeeds
// or fails with a reason; a successful one is exported again.
TEST(GltfMalformed, MutatedBytesNeverCrash) {
  const auto& base = valid_glb();
  uint32_t json_len = u32(base, 12);
  std::vector<size_t> digits;
  for (size_t i = 20; i < 20 + json_len; ++i)
    if (base[i] >= '0' && base[i] <= '9') digits.push_back(i);
  // The fixed seed repeats the same 600 mutations, so a failing iteration can be reproduced.
  Rng rng(20261231);
  int failed = 0, imported = 0;
  for (int it = 0; it < 600; ++it) {
    std::vector<uint8_t> b = base;
    // Cycles through the three kinds, 200 iterations apiece.
    int kind = it % 3;
    int edits = int(rng.randi_range(1, 6));
    for (int e = 0; e < edits; ++e) {
      if (kind == 0) {
        b[size_t(rng.randi_range(0, int64_t(b.size()) - 1))] ^= uint8_t(1u << rng.randi_range(0, 7));
      } else if (kind == 1) {
        // Writing a digit over a digit keeps most of the JSON readable, so the damage gets past
        // the parser to the checks on indices and counts. The positions come from base and hold
        // for b because this kind does not resize it.
        b[digits[size_t(rng.randi_range(0, int64_t(digits.size()) - 1))]] = uint8_t('0' + rng.randi_range(0, 9));
      } else {
        b[size_t(rng.randi_range(0, int64_t(b.size()) - 1))] = uint8_t(rng.randi_range(0, 255));
        // Cuts once, on the first edit, to between half and the full length. Later edits read
        // b.size() again and so stay inside the shortened buffer.
        if (e == 0) b.resize(size_t(rng.randi_range(int64_t(b.size()) / 2, int64_t(b.size()))));
      }
    }
    GltfImportResult r = import_gltf(b);
    if (r.ok()) {
      ++imported;
      std::vector<uint8_t> again;
      (void)export_glb(*r.root, &again);
    } else {
      ++failed;
      EXPECT_FALSE(r.status.error.empty());
    }
  }
  // Both counts must be above zero, or the loop would have exercised only one of the two outcomes.
  EXPECT_GT(failed, 0);
  EXPECT_GT(imported, 0);
}

}  // namespace
}  // namespace zel
