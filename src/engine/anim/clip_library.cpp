/*
 * Keeps clips by id in insertion order and converts the whole library to and from one binary file:
 * magic, version, header size, a JSON header, then raw key data. The header tells how many keys
 * each track has, and the key data carries no marks of its own, so it can only be read by walking
 * clips and tracks in header order. to_bytes and from_bytes therefore have to change together.
 * save and load add the file access around them.
 */
#include "engine/anim/clip_library.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"

namespace zel {

// put and Reader copy values in native byte order without swapping, so a big-endian build would
// write and expect a different file.
static_assert(std::endian::native == std::endian::little, "the clip library file is little-endian");

namespace {

constexpr char MAGIC[8] = {'Z', 'E', 'L', 'C', 'L', 'I', 'P', 'S'};
// from_bytes accepts exactly this number, so raising it shuts out files written with the old one
// unless a branch for them is added.
constexpr std::uint32_t VERSION = 1;

// Appends the value's bytes as they lie in memory, so T must be trivially copyable. Callers spell
// out T to pin the width written to the file.
template <class T>
void put(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

// Bounds-checked cursor over the input. _at never passes the end, so size - _at cannot wrap, and
// comparing with what is left avoids the overflow that _at + n could have. A refused read changes
// neither the cursor nor the output.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : _b(bytes) {}
  template <class T>
  bool get(T& v) {
    if (_b.size() - _at < sizeof(T)) return false;
    std::memcpy(&v, _b.data() + _at, sizeof(T));
    _at += sizeof(T);
    return true;
  }
  // The view points into the input bytes and is not a copy, so it is valid only while they live.
  bool take(std::size_t n, std::string_view& out) {
    if (_b.size() - _at < n) return false;
    out = std::string_view(reinterpret_cast<const char*>(_b.data() + _at), n);
    _at += n;
    return true;
  }
  std::size_t left() const { return _b.size() - _at; }

 private:
  std::span<const std::uint8_t> _b;
  std::size_t _at = 0;
};

std::string_view loop_name(LoopMode m) { return m == LoopMode::linear ? "linear" : "none"; }

std::shared_ptr<ClipLibrary> fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return nullptr;
}

}  // namespace

int ClipLibrary::_find(std::string_view id) const {
  for (std::size_t i = 0; i < _clips.size(); ++i) {
    if (_clips[i].first == id) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<Clip> ClipLibrary::get(std::string_view id) const {
  int i = _find(id);
  return i < 0 ? nullptr : _clips[i].second;
}

// A known id keeps its place in the order and only its clip is swapped; a new id goes to the end.
// Holders of the replaced clip's pointer still have the old clip.
bool ClipLibrary::add(std::string id, std::shared_ptr<Clip> clip) {
  if (id.empty() || !clip) return false;
  int i = _find(id);
  if (i >= 0) {
    _clips[i].second = std::move(clip);
  } else {
    _clips.emplace_back(std::move(id), std::move(clip));
  }
  return true;
}

bool ClipLibrary::remove(std::string_view id) {
  int i = _find(id);
  if (i < 0) return false;
  _clips.erase(_clips.begin() + i);
  return true;
}

std::vector<std::string> ClipLibrary::ids() const {
  std::vector<std::string> out;
  out.reserve(_clips.size());
  for (const auto& [id, clip] : _clips) out.push_back(id);
  return out;
}

// Ids are already unique here, so entries are appended directly without the search that add makes.
std::shared_ptr<ClipLibrary> ClipLibrary::deep_copy() const {
  auto out = std::make_shared<ClipLibrary>();
  for (const auto& [id, clip] : _clips) out->_clips.emplace_back(id, clip->deep_copy());
  return out;
}

std::vector<std::uint8_t> ClipLibrary::to_bytes() const {
  Json clips = Json::array();
  for (const auto& [id, clip] : _clips) {
    Json tracks = Json::array();
    for (const Track& t : clip->tracks()) {
      tracks.push_back({{"type", track_type_name(t.type())},
                        {"path", t.path()},
                        {"interpolation", t.interpolation == Interpolation::nearest ? "nearest" : "linear"},
                        {"loop_wrap", t.loop_wrap},
                        {"keys", t.key_count()}});
    }
    clips.push_back({{"id", id},
                     {"name", clip->name},
                     {"length", clip->length},
                     {"step", clip->step},
                     {"loop_mode", loop_name(clip->loop_mode)},
                     {"metadata", clip->metadata()},
                     {"tracks", std::move(tracks)}});
  }
  std::string header = json::dump(Json{{"clips", std::move(clips)}});

  std::vector<std::uint8_t> out(MAGIC, MAGIC + sizeof(MAGIC));
  put<std::uint32_t>(out, VERSION);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(header.size()));
  out.insert(out.end(), header.begin(), header.end());
  // Same nesting and order as the header. For each track all times come first as doubles, then the
  // values as floats, only as many as the type has components: 10 keys of 3 components take 10 x 8
  // + 10 x 3 x 4 = 200 bytes.
  for (const auto& [id, clip] : _clips) {
    for (const Track& t : clip->tracks()) {
      const int comps = track_components(t.type());
      for (std::size_t k = 0; k < t.key_count(); ++k) put<double>(out, t.key_time(k));
      for (std::size_t k = 0; k < t.key_count(); ++k) {
        const glm::vec4& v = t.key_raw(k);
        for (int c = 0; c < comps; ++c) put<float>(out, v[c]);
      }
    }
  }
  return out;
}

// Fills a new library and hands it out only after the last check, so bad input gives null and a
// reason, never a half-read library.
std::shared_ptr<ClipLibrary> ClipLibrary::from_bytes(std::span<const std::uint8_t> bytes, std::string* error) {
  Reader r(bytes);
  std::string_view magic;
  if (!r.take(sizeof(MAGIC), magic) || std::memcmp(magic.data(), MAGIC, sizeof(MAGIC)) != 0) {
    return fail(error, "not a clip library file");
  }
  std::uint32_t version = 0;
  std::uint32_t header_size = 0;
  if (!r.get(version) || version != VERSION) return fail(error, "unknown version");
  std::string_view header_text;
  if (!r.get(header_size) || !r.take(header_size, header_text)) return fail(error, "truncated header");
  std::optional<Json> header = json::parse(header_text);
  if (!header || !header->is_object()) return fail(error, "header is not a JSON object");
  const Json* clips = json::find(*header, "clips");
  if (!clips || !clips->is_array()) return fail(error, "header has no clip list");

  auto lib = std::make_shared<ClipLibrary>();
  for (const Json& c : *clips) {
    if (!c.is_object()) return fail(error, "clip entry is not an object");
    std::string id = json::get_str(c, "id");
    // Entries are appended directly further down, so this check is what keeps ids unique while
    // reading.
    if (id.empty() || lib->has(id)) return fail(error, "empty or repeated clip id");
    // A missing length reads as -1 and is refused just below, so it is required, whereas a missing
    // step takes 1/30.
    auto clip = std::make_shared<Clip>(json::get_str(c, "name"), json::get_num(c, "length", -1.0));
    clip->step = json::get_num(c, "step", 1.0 / 30.0);
    if (!std::isfinite(clip->length) || clip->length < 0.0 || !std::isfinite(clip->step)) {
      return fail(error, "bad length of clip " + id);
    }
    std::string loop = json::get_str(c, "loop_mode", "none");
    if (loop != "none" && loop != "linear") return fail(error, "bad loop mode of clip " + id);
    clip->loop_mode = loop == "linear" ? LoopMode::linear : LoopMode::none;
    clip->set_metadata(json::get_object(c, "metadata"));
    const Json* tracks = json::find(c, "tracks");
    if (!tracks || !tracks->is_array()) return fail(error, "clip " + id + " has no track list");
    for (const Json& t : *tracks) {
      TrackType type;
      if (!t.is_object() || !track_type_from_name(json::get_str(t, "type"), type)) {
        return fail(error, "bad track type in clip " + id);
      }
      Track track(type, json::get_str(t, "path"));
      std::string interp = json::get_str(t, "interpolation", "linear");
      if (interp != "nearest" && interp != "linear") return fail(error, "bad interpolation in clip " + id);
      track.interpolation = interp == "nearest" ? Interpolation::nearest : Interpolation::linear;
      track.loop_wrap = json::get_bool(t, "loop_wrap", true);
      std::int64_t keys = json::get_int(t, "keys", -1);
      const auto comps = static_cast<std::size_t>(track_components(type));
      // Limits the count by the bytes left before the times are allocated, so a huge count in the
      // header cannot claim memory. Dividing avoids overflow in count x size. With 3 components a
      // key takes 8 + 3 x 4 = 20 bytes, so 100 bytes left allow at most 5 keys.
      if (keys < 0 || static_cast<std::uint64_t>(keys) > r.left() / (sizeof(double) + comps * sizeof(float))) {
        return fail(error, "bad key count in clip " + id);
      }
      std::vector<double> times(static_cast<std::size_t>(keys));
      for (double& tm : times) {
        if (!r.get(tm) || !std::isfinite(tm)) return fail(error, "bad key time in clip " + id);
      }
      for (std::size_t k = 0; k < times.size(); ++k) {
        // Times must rise strictly: 0, 1, 1 is refused just like 0, 2, 1.
        if (k > 0 && !(times[k] > times[k - 1])) return fail(error, "key times out of order in clip " + id);
        // Components the track type does not have stay 0.
        glm::vec4 v(0.0f);
        for (std::size_t comp = 0; comp < comps; ++comp) {
          if (!r.get(v[static_cast<int>(comp)]) || !std::isfinite(v[static_cast<int>(comp)])) {
            return fail(error, "bad key value in clip " + id);
          }
        }
        track.append_key(times[k], v);
      }
      clip->add_track(std::move(track));
    }
    lib->_clips.emplace_back(std::move(id), std::move(clip));
  }
  // Bytes left over mean the header and the key data disagree, so the file is refused even though
  // every track was read.
  if (r.left() != 0) return fail(error, "trailing bytes");
  return lib;
}

Status ClipLibrary::save(const std::filesystem::path& path) const {
  std::vector<std::uint8_t> bytes = to_bytes();
  // The length is passed along because binary data may contain zero bytes.
  return files::write_atomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An unreadable file and an invalid one both give null with a warning; the second warning also
// carries the reason from from_bytes.
std::shared_ptr<ClipLibrary> ClipLibrary::load(const std::filesystem::path& path) {
  std::optional<std::vector<std::uint8_t>> bytes = files::read_bytes(path);
  if (!bytes) {
    console::warn(strf("ClipLibrary: não foi possível ler %s", path.string().c_str()));
    return nullptr;
  }
  std::string why;
  auto lib = from_bytes(*bytes, &why);
  if (!lib) console::warn(strf("ClipLibrary: arquivo inválido: %s (%s)", path.string().c_str(), why.c_str()));
  return lib;
}

}  // namespace zel
