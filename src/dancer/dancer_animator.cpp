/*
 * Assembles a dancer's body, clips and skeleton modifiers, then binds them to a move graph and a
 * tempo. On first entering the tree, _set_up takes one of two paths: the packaged one reads a
 * finished clip library, while the regular one reads the arguments and may build the library into
 * the technical body. Either path may then replace that body with an avatar, and only afterwards
 * are the player, skeleton and sampler looked up and the modifiers installed. setup, called
 * separately, applies the tempo, the anticipation profiles and the loop modes to whatever is
 * there. Library activity, the build report and the contact configuration are the state that
 * carries a path's choices over to the modifiers.
 */
#include "dancer/dancer_animator.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/anatomical_profile.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/anticipation_rig.hpp"
#include "dancer/avatar_clips.hpp"
#include "dancer/hand_poses.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/meshy.hpp"
#include "dancer/neighbour_services.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/scene/scene_registry.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/contact_plan.hpp"
#include "rules/move_graph.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel {

namespace {

// The rig modifiers that the mentor's model brings, in the order they are moved to the end.
constexpr std::string_view RIG_MODIFIERS[] = {"HandPoses", "AnatomicalHelpers", "CorrectiveShapes"};

constexpr std::string_view OPTION_AVATAR = "--avatar=";
constexpr std::string_view OPTION_WINDMILL = "--windmill=";
constexpr std::string_view OPTION_LIBRARY_OFF = "--library=off";
constexpr std::string_view OPTION_LEG_HOLD_OFF = "--leg-hold=off";
constexpr std::string_view OPTION_CONTACTS_ON = "--contacts=on";
constexpr std::string_view OPTION_AVATAR_CONFIG = "--avatar-config=";
constexpr std::string_view OPTION_CHAPTER = "--chapter=";
constexpr std::string_view OPTION_BINDING = "--binding=";

// The value of the first argument beginning with the prefix, or empty.
std::optional<std::string> option_of(const std::vector<std::string>& args, std::string_view prefix) {
  // The first match wins, and "--avatar=" with nothing after it gives an empty string rather than
  // no value. Callers that treat the two alike must check for both. For "--chapter=a.json" the ten
  // characters of the prefix are cut and "a.json" is returned.
  for (const std::string& a : args) {
    if (std::string_view(a).starts_with(prefix)) return a.substr(prefix.size());
  }
  return std::nullopt;
}

// Matches the whole argument, so "--library=offline" does not count as "--library=off".
bool has_arg(const std::vector<std::string>& args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::filesystem::path> packaged_file(std::string_view relative) {
  auto path = paths::packaged(relative);
  // A directory at the path counts as absent, so callers can go straight on to reading the result
  // as a file.
  if (!path || !files::exists(*path) || files::is_dir(*path)) return std::nullopt;
  return path;
}

// Where a chapter file is read: a relative path is a packaged path under the project root
// ("game/data/animation/chapter_01.json") or a developer file beside it ("../..."); an absolute
// path is used as given.
std::string chapter_file(std::string_view path) {
  if (std::filesystem::path(path).is_absolute()) return std::string(path);
  if (auto packaged = paths::packaged(path)) return packaged->string();
  if (auto dev = paths::developer_file(path)) return dev->string();
  return std::string(path);
}

// The skeleton an assembled avatar's clips aim at: the one under "Armature", else the first.
Skeleton* avatar_skeleton(Node& model) {
  if (Node* armature = model.find_child("Armature")) {
    // The node named "Armature" may itself be the skeleton or merely hold one, so it is tested
    // before its descendants are searched.
    if (auto* s = dynamic_cast<Skeleton*>(armature)) return s;
    if (auto* s = armature->find_first<Skeleton>()) return s;
  }
  return model.find_first<Skeleton>();
}

}  // namespace

// --- the release record ------------------------------------------------------------------------

std::optional<WebReleaseAssets> WebReleaseAssets::load(std::string_view path) {
  // Gives no value only when the file is absent or holds no JSON object. A field that is absent or
  // of the wrong type does not fail the load: bpm, tempo and hand_alignment then simply stay
  // unset.
  auto file = packaged_file(path);
  std::optional<Json> data = file ? json::load_object(*file) : std::nullopt;
  if (!data) return std::nullopt;
  const Json release = json::get_object(*data, "release");
  WebReleaseAssets out;
  // The tempo must be a finite number above zero, because setup divides by the beats per minute
  // and the chapter options pass it on. A 0 or a string leaves bpm unset, and _packaged_path then
  // keeps its chapter_bpm.
  if (const Json* v = json::find(release, "bpm"); v && json::is_number(*v) && std::isfinite(v->get<double>()) &&
                                                 v->get<double>() > 0.0)
    out.bpm = v->get<double>();
  if (const Json* v = json::find(release, "tempo"); v && v->is_string()) out.tempo = v->get<std::string>();
  if (const Json* v = json::find(release, "hand_alignment"); v && v->is_string())
    out.hand_alignment = v->get<std::string>();
  out.contact_adaptation = json::get_str(release, "contact_adaptation", "off");
  out.profile = json::get_str(release, "profile");
  out.rig = json::get_str(release, "rig");
  return out;
}

// Writes the same keys under "release" that load reads, leaving out unset values, so an absent
// tempo is not turned into a null or an empty string.
Json WebReleaseAssets::to_json() const {
  Json release = Json::object();
  if (bpm) release["bpm"] = *bpm;
  if (tempo) release["tempo"] = *tempo;
  if (hand_alignment) release["hand_alignment"] = *hand_alignment;
  release["contact_adaptation"] = contact_adaptation;
  if (!profile.empty()) release["profile"] = profile;
  if (!rig.empty()) release["rig"] = rig;
  return Json{{"release", release}};
}

Json WebReleaseAssets::chapter_options() const {
  Json options = Json::object();
  if (bpm) options["bpm"] = *bpm;
  if (tempo) options["tempo"] = *tempo;
  if (hand_alignment) options["hand_alignment"] = *hand_alignment;
  // The key changes from "contact_adaptation" to "contacts" here, which is the key _regular_path
  // also writes into chapter_options.
  options["contacts"] = contact_adaptation;
  return options;
}

// --- the dancer ----------------------------------------------------------------------------------

// The command-line options of the regular path.
struct DancerAnimator::Options {
  std::vector<std::string> args;
  bool library_off = false;
  std::optional<std::string> chapter;  // an explicit "--chapter="
};

DancerAnimator::DancerAnimator() : Node3D("Dancer") {}

DancerAnimator::~DancerAnimator() = default;

std::unique_ptr<DancerAnimator> DancerAnimator::create() {
  auto dancer = std::make_unique<DancerAnimator>();
  // A dancer without a technical model is still returned. Its set-up then has no body to build on.
  if (std::unique_ptr<Node3D> model = TechnicalBody::create_model()) {
    model->set_name(std::string(MODEL_NAME));
    dancer->add_child(std::move(model));
  }
  return dancer;
}

void DancerAnimator::register_scene(SceneRegistry& registry) {
  registry.add(std::string(SCENE_PATH), [] { return std::unique_ptr<Node>(create()); });
}

void DancerAnimator::on_enter_tree() {
  if (_set_up_done) return;
  // Marked before the work starts, so that entering the tree again, even during set-up, does not
  // build a second body or install the modifiers twice.
  _set_up_done = true;
  _set_up();
}

// Finds the body by name, and _replace_model gives the new body the same name. After a replacement
// this therefore returns the avatar, not the original technical body, so anything needed from the
// latter must be taken earlier.
Node3D* DancerAnimator::_technical() const { return dynamic_cast<Node3D*>(find_child(MODEL_NAME)); }

std::shared_ptr<const PoseSampler> DancerAnimator::_standard_sampler() {
  // Sampled once and shared by the library build and the rig loading, both of which need the
  // technical body still in place. A failed attempt is not remembered and is tried again on the
  // next call.
  if (!_standard) {
    if (Node3D* technical = _technical()) _standard = PoseSampler::from_model(*technical);
  }
  return _standard;
}

// On the web the answer is yes even if the clip file is missing; _packaged_path then reports the
// missing file and goes on with an empty library. Elsewhere the file itself decides.
bool DancerAnimator::uses_packaged_library() {
  return HostInfo::current().web || packaged_file(WEB_CLIPS).has_value();
}

std::shared_ptr<ClipLibrary> DancerAnimator::packaged_clips() {
  // Read once per process tree: the root and the file's state are part of the key, so a test
  // that points the root elsewhere reads its own file.
  static std::string read_from;
  static std::shared_ptr<ClipLibrary> library;
  auto path = packaged_file(WEB_CLIPS);
  if (!path) return nullptr;
  // Path, size and modification time together, so a file rewritten at the same path with the same
  // size is still read again.
  const std::string key = path->string() + "@" + std::to_string(files::file_size(*path)) + "@" +
                          std::to_string(static_cast<long long>(
                              std::filesystem::last_write_time(*path).time_since_epoch().count()));
  if (!library || read_from != key) {
    library = ClipLibrary::load(*path);
    // A failed load leaves the key empty, so the next call tries again.
    read_from = library ? key : std::string();
  }
  // Each caller gets its own copy, because setup writes loop modes into the clips and one dancer's
  // graph must not alter the clips of another or the cached library.
  return library ? library->deep_copy() : nullptr;
}

BuildReport DancerAnimator::report_from_origins(const ClipLibrary& library) {
  BuildReport report;
  for (const auto& [id, clip] : library.entries()) {
    const Json* origin = clip ? json::find(clip->metadata(), MoveLibrary::ORIGIN_META) : nullptr;
    // A clip without an origin record gets no report entry at all, so looking it up later finds
    // nothing instead of an entry with an empty status.
    if (!origin || !origin->is_object()) continue;
    ClipBuildReport entry;
    entry.status = json::get_str(*origin, "status");
    entry.detail = json::get_str(*origin, "detail");
    for (const Json& o : json::get_array(*origin, "origins"))
      if (o.is_string()) entry.origins.push_back(o.get<std::string>());
    entry.fallback = json::get_str(*origin, "fallback");
    // Only the status "built" makes a clip ready for an avatar; every other status, the empty one
    // included, does not.
    entry.avatar_ready = entry.status == "built";
    report.set(id, std::move(entry));
  }
  return report;
}

Json DancerAnimator::chapter_manifest_from_args(const std::vector<std::string>& args, const Json& options) {
  const std::optional<std::string> chapter = option_of(args, OPTION_CHAPTER);
  // An empty object is the answer both when no chapter was asked for and when it could not be
  // read. Callers test for emptiness, and only the second case is logged.
  if (!chapter || chapter->empty()) return Json::object();
  const std::string binding =
      option_of(args, OPTION_BINDING).value_or(std::string(ChapterEngineAdapter::DEFAULT_BINDING));
  ChapterAnimationCatalog catalog;
  if (!catalog.open(chapter_file(*chapter)) || !catalog.load_all()) {
    console::error(strf("DancerAnimator: capítulo inválido: %s", catalog.error.c_str()));
    return Json::object();
  }
  // The tempo comes from the same options that are handed to the adapter below, so the two agree;
  // without one the adapter's default is used.
  const double bpm = json::get_num(options, "bpm", ChapterEngineAdapter::DEFAULT_BPM);
  return ChapterEngineAdapter::manifest_data(catalog, ChapterEngineAdapter::load_binding(binding), bpm, options);
}

std::optional<ContactAdaptationConfig> DancerAnimator::chapter_contact_config(std::string_view chapter_path) {
  ChapterAnimationCatalog catalog;
  if (!catalog.open(chapter_file(chapter_path)) || !catalog.load_all()) {
    // Only a warning: the caller can go on without contacts, or with a default configuration as
    // _use_contact_profile does.
    console::warn(strf("DancerAnimator: capítulo sem catálogo para os contatos: %s", catalog.error.c_str()));
    return std::nullopt;
  }
  ContactAdaptationConfig config;
  config.strength = 1.0;
  config.plan = ContactPlan::from_catalog(catalog);
  config.source = "catalog";
  return config;
}

// --- the set-up ------------------------------------------------------------------------------------

void DancerAnimator::_set_up() {
  // The body must be settled before anything below runs, since both paths may destroy the
  // technical body together with its player and skeleton.
  if (uses_packaged_library()) {
    _packaged_path();
  } else {
    const HostInfo& host = HostInfo::current();
    Options options;
    options.args = host.user_args;
    _regular_path(options);
  }
  // Only the building steps need this sampler; it describes the technical body, which may no
  // longer be the one on stage.
  _standard.reset();

  _player = find_first<ClipPlayer>();
  if (!_player) {
    console::error("DancerAnimator: modelo sem AnimationPlayer");
    return;
  }
  // Connected only once the final player is known, as a replaced body takes its own player with
  // it.
  _applied = _player->applied.connect([this] { _on_clips_applied(); });
  _skeleton = find_first<Skeleton>();
  if (!_skeleton) return;
  // The track is named by the path from the player's root to the skeleton, so it has to be worked
  // out again for whichever body was chosen.
  if (const Node* root = _player->root()) _player->set_root_motion_track(root->path_to(_skeleton) + ":root");
  // setup may have run before the player existed; the speed it stored is applied here.
  _player->speed_scale = _base_speed;

  // Taken from the body now in place, unlike the standard sampler. Modifiers measure with this
  // one, so it has to precede _install_modifiers, as does the anticipation layer, which is used
  // there without a null check.
  _sampler = PoseSampler::from_model(*this);
  _anticipation = std::make_shared<AnticipationLayer>(AnticipationLayer::load_from_file());
  _install_modifiers();
}

void DancerAnimator::_regular_path(const Options& given) {
  Options o = given;
  const std::vector<std::string>& args = o.args;
  if (auto mode = option_of(args, OPTION_AVATAR)) avatar_mode = *mode;
  if (auto version = option_of(args, OPTION_WINDMILL)) library_overrides["windmill"] = *version;
  o.library_off = has_arg(args, OPTION_LIBRARY_OFF);
  _leg_hold_allowed = !has_arg(args, OPTION_LEG_HOLD_OFF);
  _contacts_on = has_arg(args, OPTION_CONTACTS_ON);
  if (auto file = option_of(args, OPTION_AVATAR_CONFIG)) {
    if (auto text = files::read_text(*file)) {
      avatar_config = AvatarConfig::from_json(*text);
    } else {
      console::warn(strf("DancerAnimator: visual ilegível em %s", file->c_str()));
    }
  }
  o.chapter = option_of(args, OPTION_CHAPTER);
  if (o.chapter && o.chapter->empty()) o.chapter.reset();
  // With the library switched off the manifest file is ignored, whatever path the owner set.
  const std::string manifest_path = o.library_off ? std::string() : library_manifest;

  // The chapter manifest, when the owner set no data.
  if (library_manifest_data.empty()) {
    Json options = ChapterEngineAdapter::options_from_args(args);
    // A hand alignment set by the owner replaces the one read from the arguments.
    if (!hand_alignment.empty()) options["hand_alignment"] = VurHandAlignment::resolve_mode(hand_alignment);
    std::vector<std::string> list = args;
    if (!o.chapter) {
      // Without a chapter on the command line, an active story or the studio chapter in practice
      // supplies one. It is added to a copy of the arguments, so o.chapter stays unset and the
      // contact step below can tell the two cases apart.
      NeighbourServices& neighbours = NeighbourServices::current();
      if (neighbours.story_active() ||
          neighbours.story_practice_catalog() == NeighbourServices::STUDIO_CHAPTER)
        list.push_back(std::string(OPTION_CHAPTER) + std::string(NeighbourServices::STORY_CHAPTER));
    }
    library_manifest_data = chapter_manifest_from_args(list, options);
    if (!library_manifest_data.empty()) {
      // A tempo in the options replaces chapter_bpm; without one the value already held is kept.
      chapter_bpm = json::get_num(options, "bpm", chapter_bpm);
      chapter_options = options;
      // A contact configuration set by the owner is left as it is. Otherwise the options record
      // "variant_c" only if a configuration was really made, and "off" when the chapter gave none.
      if (_contacts_on && !contact_adaptation) {
        if (o.chapter) contact_adaptation = chapter_contact_config(*o.chapter);
        chapter_options["contacts"] = contact_adaptation ? "variant_c" : "off";
      }
    }
  }

  _library_active = !manifest_path.empty() || !library_manifest_data.empty();
  if (_library_active && !o.library_off) {
    library_manifest = manifest_path;
    _build_library(o);
  }
  // Follows the library build, because an avatar takes over the clips that the build has put into
  // the technical body.
  _choose_body(o);
}

void DancerAnimator::_build_library(const Options& options) {
  (void)options;
  Node3D* technical = _technical();
  ClipPlayer* player = technical ? technical->find_first<ClipPlayer>() : nullptr;
  Skeleton* skeleton = technical ? technical->find_first<Skeleton>() : nullptr;
  // Leaves the report and the hand schedule as they were, so a body without player or skeleton
  // simply has no built clips.
  if (!player || !skeleton) return;
  const bool data = !library_manifest_data.empty();
  // Manifest data takes precedence over the manifest file, and each comes with its own tempo: data
  // is built at chapter_bpm, a file at MANIFEST_FILE_BPM. Pairing one with the other's tempo would
  // build the clips for the wrong beat length.
  MoveLibrary library(data ? library_manifest_data : MoveLibrary::load_manifest(library_manifest), library_overrides,
                      data ? chapter_bpm : MANIFEST_FILE_BPM, _standard_sampler());
  library_report = library.build_into(*player, *skeleton);
  const std::string version = library.active_version("windmill");
  windmill_version = library.active_version_data("windmill");
  // Later code reads fields such as "leg_hold" from this value, so it is kept an object even if
  // the library has no version data.
  if (!windmill_version.is_object()) windmill_version = Json::object();
  if (!version.empty() || !windmill_version.empty()) windmill_version["id"] = version;
  // Needs the finished report as well as the library, so it comes after build_into.
  _hand_schedule = std::make_shared<const HandSupportSchedule>(HandSupportSchedule::build(library, library_report));
}

// "custom" always asks for the player's avatar and "auto" does so when the player enabled it for
// the game or a story is active. Any other mode never does.
bool DancerAnimator::_wants_player_avatar() {
  if (avatar_mode == "custom") return true;
  if (avatar_mode != "auto") return false;
  NeighbourServices& neighbours = NeighbourServices::current();
  return neighbours.avatar_use_in_game() || neighbours.story_active();
}

AvatarLook DancerAnimator::_player_look() {
  // A look set by the owner or read from the command line wins over the saved one.
  if (avatar_config) return *avatar_config;
  return AvatarConfig::for_play(NeighbourServices::current().avatar_load_config());
}

// Changes only the profile of an existing configuration, keeping its strength, tuning and plan. If
// there is none, it takes the packaged chapter's, or a default one when that cannot be read, so
// the profile always has somewhere to go.
void DancerAnimator::_use_contact_profile(const std::string& profile) {
  if (!contact_adaptation) {
    contact_adaptation = chapter_contact_config(WEB_CHAPTER);
    if (!contact_adaptation) contact_adaptation = ContactAdaptationConfig();
  }
  contact_adaptation->profile = profile;
}

// Tries the bodies in order: preview, the player's avatar, then a loaded rig. The first that can
// be built wins and a failure falls through to the next; if all fail, the technical body stays and
// `avatar` is not changed.
void DancerAnimator::_choose_body(const Options& options) {
  NeighbourServices& neighbours = NeighbourServices::current();
  Node3D* technical = _technical();
  if (!technical) return;

  if (!preview_avatar_scene.empty()) {
    if (std::unique_ptr<Node3D> model = neighbours.avatar_build_premade(preview_avatar_scene)) {
      Meshy::add_clips(*model, *technical, {}, true);
      _replace_model(std::move(model));
      avatar = "preview";
      return;
    }
    console::error("DancerAnimator: prévia sem malha com skin ou esqueleto");
  }

  if (_wants_player_avatar()) {
    const AvatarLook look = _player_look();
    std::unique_ptr<Node3D> model = neighbours.avatar_build(look);
    // Kept in its sanitized form, so the base looked up below and anything that reads
    // avatar_config later sees cleaned values.
    avatar_config = AvatarConfig::sanitize(look.to_dict()).config;
    if (model) {
      // A base with its own contact profile gets its clips without the preparation that _adopt
      // does, and its profile is passed on to the contact layer. A base without one goes through
      // _adopt.
      const std::string profile = AvatarConfig::contact_profile(avatar_config->base);
      if (profile.empty()) {
        _adopt(std::move(model));
      } else {
        Meshy::add_clips(*model, *technical, {}, true);
        _replace_model(std::move(model));
        _use_contact_profile(profile);
      }
      avatar = "custom";
      return;
    }
  }

  const HostInfo& host = HostInfo::current();
  // "auto" loads a rig only where there is a display, so a headless run keeps the technical body.
  // Naming the mode outright skips that test.
  if (avatar_mode == "meshy" || (avatar_mode == "auto" && host.display)) {
    // A variant set by the owner takes precedence over the one requested in the arguments.
    RigChoice choice = RigVariants::resolve(rig_variant.empty() ? RigVariants::requested(options.args) : rig_variant);
    std::shared_ptr<const PoseSampler> standard = _standard_sampler();
    std::unique_ptr<Node3D> model = standard ? Meshy::load_model(choice.path, *standard) : nullptr;
    // One retry with the default rig, skipped when the default is what just failed or when there
    // is no sampler to load with.
    if (!model && standard && choice.id != RigVariants::DEFAULT) {
      console::warn(strf("DancerAnimator: rig '%s' não carregou; usando o atual.", choice.id.c_str()));
      choice = RigVariants::resolve(RigVariants::DEFAULT);
      // Marks that the rig in use is not the one asked for; rig_fallback passes this on.
      choice.fallback = true;
      model = Meshy::load_model(choice.path, *standard);
    }
    if (model) {
      rig = choice.id;
      rig_fallback = choice.fallback;
      _adopt(std::move(model));
      avatar = "meshy";
    }
  }
}

// The clips are copied while the technical body still exists, prepared on the new model, and only
// then is the body replaced. Replacing first would destroy the clips' source.
void DancerAnimator::_adopt(std::unique_ptr<Node3D> model) {
  Node3D* technical = _technical();
  if (!technical) return;
  Meshy::add_clips(*model, *technical);
  const bool any_ready = std::any_of(library_report.entries().begin(), library_report.entries().end(),
                                     [](const auto& e) { return e.second.avatar_ready; });
  // If the build made no clip ready for an avatar, as when no library was built, all are prepared.
  // Otherwise only the remaining ones are: with "windmill" ready and "toprock" not, the list is
  // just "toprock".
  if (!any_ready) {
    Meshy::prepare_clips(*model);
  } else {
    std::vector<std::string> unready;
    if (const ClipPlayer* player = model->find_first<ClipPlayer>()) {
      if (auto library = player->default_library()) {
        for (const auto& [id, clip] : library->entries()) {
          const ClipBuildReport* r = library_report.find(id);
          // A clip the report does not know counts as unready, which covers clips that came with
          // the model and not from the build.
          if (!r || !r->avatar_ready) unready.push_back(id);
        }
      }
    }
    // If every clip is ready there is nothing to prepare, and the call is skipped instead of being
    // made with an empty list.
    if (!unready.empty()) Meshy::prepare_clips(*model, unready);
  }
  _replace_model(std::move(model));
}

// Takes ownership of the new body and destroys the old one. Pointers to the old body, its player
// or its skeleton are dangling after this call, so callers must not use them again.
void DancerAnimator::_replace_model(std::unique_ptr<Node3D> model) {
  if (Node3D* technical = _technical()) {
    _standard.reset();  // it samples the technical body, which goes now
    // Destroyed at the end of this block, before the new body takes the same name, so the two
    // never stand side by side as children.
    std::unique_ptr<Node> gone = remove_child(technical);
  }
  model->set_name(std::string(MODEL_NAME));
  add_child(std::move(model));
}

void DancerAnimator::_packaged_path() {
  // A package lacking either file is not used: each missing file is reported and the dancer goes
  // on with the release defaults and an empty library (every clip of the graph is then missing).
  const std::optional<WebReleaseAssets> release = WebReleaseAssets::load(WEB_ASSETS);
  std::shared_ptr<ClipLibrary> library = packaged_clips();
  if (!release) console::error(strf("DancerAnimator: biblioteca empacotada ausente: %s", std::string(WEB_ASSETS).c_str()));
  if (!library) console::error(strf("DancerAnimator: biblioteca empacotada ausente: %s", std::string(WEB_CLIPS).c_str()));
  if (!release || !library) library = std::make_shared<ClipLibrary>();
  const WebReleaseAssets assets = release.value_or(WebReleaseAssets());
  chapter_options = assets.chapter_options();
  if (assets.contact_adaptation == "variant_c") contact_adaptation = chapter_contact_config(WEB_CHAPTER);
  if (assets.bpm) chapter_bpm = *assets.bpm;
  // Only the labels are set, no rig is loaded. They still matter: the avatar value set here makes
  // setup load the roster.
  if (assets.profile == "tavico") {
    avatar = "meshy";
    rig = assets.rig;
  }

  Node3D* technical = _technical();
  ClipPlayer* target = technical ? technical->find_first<ClipPlayer>() : nullptr;
  NeighbourServices& neighbours = NeighbourServices::current();

  // A body that takes the library over with its own clip player, the library retargeted.
  auto take_over = [&](std::unique_ptr<Node3D> model, bool scale_hips) {
    ClipPlayer* own = model->find_first<ClipPlayer>();
    Skeleton* skeleton = avatar_skeleton(*model);
    // All checks come before the first change. On false, the library, the target and the current
    // body are untouched and the next choice can still use them.
    if (!own || !skeleton) return false;
    own->remove_library("");
    // A ratio of 1.0 stands for no hip scaling. The preview and avatars with a contact profile ask
    // for the measured ratio.
    const double ratio = scale_hips ? AvatarClips::hip_ratio(*skeleton) : 1.0;
    // The shared library variable now holds the retargeted clips, so everything after the body
    // choice works with the clips that will be played.
    library = AvatarClips::retarget_library(*library, *own, *skeleton, ratio);
    _replace_model(std::move(model));
    // The former target died with the technical body, so the new body's player has to take its
    // place before the library is attached below.
    target = own;
    return true;
  };

  bool done = false;
  if (!preview_avatar_scene.empty()) {
    if (std::unique_ptr<Node3D> model = neighbours.avatar_build_premade(preview_avatar_scene)) {
      done = take_over(std::move(model), true);
      if (done) avatar = "preview";
    }
  }
  if (!done && _wants_player_avatar()) {
    const AvatarLook look = _player_look();
    const AvatarLook clean = AvatarConfig::sanitize(look.to_dict()).config;
    // Asked with the sanitized base before building, so an unavailable base costs no build and
    // leaves the technical body in place.
    if (neighbours.avatar_base_available(clean.base)) {
      if (std::unique_ptr<Node3D> model = neighbours.avatar_build(look)) {
        const std::string profile = AvatarConfig::contact_profile(clean.base);
        if (take_over(std::move(model), !profile.empty())) {
          // Stored only after the takeover succeeded, so a failed avatar leaves no trace in the
          // configuration.
          avatar_config = clean;
          if (!profile.empty()) _use_contact_profile(profile);
          avatar = "custom";
        }
      }
    }
  }
  if (target) target->set_default_library(library);
  _library_active = true;
  // No build runs on this path, so the report is rebuilt from the origin records in the clips.
  // _install_modifiers relies on it to decide on the leg hold.
  library_report = report_from_origins(*library);
}

// Adds the modifiers in the order leg hold, inertial blend, anticipation, contacts, and finally
// moves the model's own rig modifiers behind them all. Keep this order when adding one, since each
// new modifier joins the end of the list.
void DancerAnimator::_install_modifiers() {
  Skeleton& skeleton = *_skeleton;
  if (_library_active) {
    const Json leg_hold = json::get_object(windmill_version, "leg_hold");
    // The hold needs both windmill clips to be really built. If "windmill" is "built" but
    // "windmill_first" has another status or no entry, no hold is added.
    if (_leg_hold_allowed && !leg_hold.empty() && library_report.status_of("windmill") == "built" &&
        library_report.status_of("windmill_first") == "built") {
      auto* hold = skeleton.add_modifier(std::make_unique<WindmillLegHoldModifier>());
      if (hold->configure(_sampler, leg_hold, "windmill_first", json::get_num(windmill_version, "first_lead_beats", 0.0))) {
        hold->bpm = _bpm;
        _leg_hold = hold;
      } else {
        // Configuration happens after adding, so a refusal has to take the modifier out again;
        // _leg_hold is set only on success.
        skeleton.remove_modifier(hold->name());
      }
    }
    _inertial = skeleton.add_modifier(std::make_unique<InertialBlend>());
  }

  auto modifier = std::make_unique<AnticipationModifier>();
  // Shared with the dancer, so preparations begun through the presenter reach the modifier without
  // copying.
  modifier->layer = _anticipation;
  if (_sampler) modifier->set_body(skeleton, _sampler->mesh_points());
  // Without a sampler no body is set. The modifier is still added, but stays inactive as long as
  // it has no rig.
  modifier->active = _anticipation->enabled && modifier->rig != nullptr;
  _modifier = skeleton.add_modifier(std::move(modifier));

  if (contact_adaptation) set_contact_adaptation(contact_adaptation);
  _move_rig_modifiers_last();

  if (auto* hands = dynamic_cast<HandPoseModifier*>(skeleton.find_modifier("HandPoses"))) {
    _hands = hands;
    // May be null, as on the packaged path, where _build_library does not run.
    hands->schedule = _hand_schedule;
    // Reads the player at each call, so the hands follow the current clip; with nothing playing
    // they get no clip at all.
    hands->clip_query = [this]() -> std::optional<PlayingClip> {
      if (!_player || !_player->is_playing()) return std::nullopt;
      return PlayingClip{_player->current_animation(), _player->current_position()};
    };
  }
}

void DancerAnimator::_move_rig_modifiers_last() {
  if (!_skeleton) return;
  // Called again whenever a modifier has been added, because the addition would otherwise stand
  // behind these.
  for (std::string_view name : RIG_MODIFIERS) _skeleton->move_modifier_to_end(name);
}

// Replaces the whole layer instead of adjusting it. The old one is removed first, so there is
// never more than one, and passing no configuration just switches contacts off. Before set-up
// there is no skeleton: the configuration is stored and _install_modifiers applies it.
void DancerAnimator::set_contact_adaptation(std::optional<ContactAdaptationConfig> config) {
  contact_adaptation = std::move(config);
  if (_contact_layer && _skeleton) {
    _skeleton->remove_modifier(_contact_layer->name());
  }
  _contact_layer = nullptr;
  if (!contact_adaptation || !_skeleton) return;
  const ContactAdaptationConfig& c = *contact_adaptation;
  auto layer = std::make_unique<ContactAdaptationLayer>();
  layer->configure(AnatomicalProfile::load_from_file(c.profile_path, c.profile), _sampler,
                   c.tuning.is_object() ? c.tuning : Json::object());
  layer->strength = c.strength;
  layer->visualize = c.visualize;
  layer->set_contact_plan(c.plan.is_object() ? c.plan : Json::object());
  layer->time_source = [this]() {
    ContactClipTime now;
    if (_player && _player->is_playing()) {
      now.clip = _player->current_animation();
      now.time = _player->current_position();
      // Keeps the length above zero, so dividing the time by it stays finite: a length of 0 is
      // passed on as 0.000001.
      now.length = std::max(_player->current_length(), 1e-6);
    }
    return now;
  };
  _contact_layer = _skeleton->add_modifier(std::move(layer));
  _move_rig_modifiers_last();
}

const ContactReport& DancerAnimator::contact_report() const {
  static const ContactReport none;
  // The shared empty report lets callers hold a reference even without a layer. A reference to a
  // layer's report must not be kept across set_contact_adaptation, which destroys that layer.
  return _contact_layer ? _contact_layer->last_report() : none;
}

// --- binding and switches -------------------------------------------------------------------------

void DancerAnimator::setup(std::shared_ptr<const MoveGraph> graph, double bpm) {
  _graph = std::move(graph);
  _roster.reset();
  if (!roster_id.empty() || avatar == "meshy") _roster = BboyRoster::load_default();
  // A zero, negative or non-finite tempo is refused with a warning and the previous one stays, so
  // the divisions by _bpm below remain valid.
  if (std::isfinite(bpm) && bpm > 0.0) {
    _bpm = bpm;
  } else {
    console::warn(strf("DancerAnimator: andamento inválido: %g", bpm));
  }
  // One second of clip time lasts one beat: at 120 beats per minute the speed is 2.0, so a clip of
  // 4 seconds plays in 2 seconds, which is 4 beats.
  _base_speed = _bpm / 60.0;
  if (_player) _player->speed_scale = _base_speed;

  if (_anticipation) {
    const std::string path = _graph && !_graph->anticipation_profiles.empty()
                                 ? _graph->anticipation_profiles
                                 : std::string(AnticipationLayer::DEFAULT_PATH);
    auto file = paths::packaged(path);
    std::optional<Json> data = file ? json::load_object(*file) : std::nullopt;
    // Read as the layer reads it: a file without a "version" (or one that cannot be read) has "".
    const std::string version = data ? json::get_str(*data, "version", "") : std::string();
    // Profiles are loaded again only if the version differs from the one held. A changed profile
    // file therefore has to carry a new version to be taken up by a layer that is already set up.
    if (version != _anticipation->version) _anticipation->configure(path);
    // The same tempo seen the other way: 60 / 120 gives 0.5 seconds per beat.
    _anticipation->seconds_per_beat = 60.0 / _bpm;
  }
  if (_leg_hold) _leg_hold->bpm = _bpm;
  if (_player && _modifier && _skeleton) {
    if (auto windmill = _player->get_animation("windmill"))
      _modifier->spin_sign = AnticipationRig::spin_sign_of(*windmill, _player->root_motion_track());
  }

  // Emptied before the graph is checked, so binding no graph also leaves no missing clips from an
  // earlier one.
  missing_animations.clear();
  if (!_graph) return;
  for (const std::string& id : _graph->move_order) {
    const MoveDefinition* move = _graph->get_move(id);
    if (!move) continue;
    auto visit = [&](const std::string& clip_id) {
      if (clip_id.empty()) return;
      std::shared_ptr<Clip> clip = _player ? _player->get_animation(clip_id) : nullptr;
      if (!clip) {
        // Without a player every clip named by the graph ends up here. A missing clip that several
        // moves name is listed once for each mention.
        missing_animations.push_back(clip_id);
        return;
      }
      // Only a loopable move's main clip loops; its entry clips play once. The mode is written
      // into the clip itself, so for a clip shared by several moves the last one in move_order
      // decides.
      clip->loop_mode = move->loopable && clip_id == move->animation ? LoopMode::linear : LoopMode::none;
    };
    visit(move->animation);
    for (const auto& [from, clip_id] : move->entry_animations) visit(clip_id);
  }
  if (!missing_animations.empty()) {
    std::string joined;
    for (const std::string& m : missing_animations) joined += (joined.empty() ? "" : ", ") + m;
    console::warn(strf("DancerAnimator: animações ausentes: %s", joined.c_str()));
  }
}

// Always returns the dancer to the origin and drops the preparations. With restart_playback it
// also stops the player, puts the skeleton in its rest pose and clears the inertial blend, so that
// no motion from before the reset is blended into the next clip.
void DancerAnimator::reset_pose(bool restart_playback) {
  set_transform(Xform());
  _reset_playback();
  if (_anticipation) _anticipation->clear();
  if (!restart_playback) return;
  if (_player) _player->stop(true);
  _skip_root_motion = false;
  if (_skeleton) _skeleton->reset_poses_to_rest();
  if (_inertial) _inertial->reset();
}

void DancerAnimator::set_anticipation_enabled(bool value) {
  if (_anticipation) {
    _anticipation->enabled = value;
    // Clears running preparations as well, so switching on again later does not resume an old one.
    if (!value) _anticipation->clear();
  }
  // Switching on cannot activate a modifier that has no rig, the same condition _install_modifiers
  // applies.
  if (_modifier) _modifier->active = value && _modifier->rig != nullptr;
}

bool DancerAnimator::is_anticipation_enabled() const { return _anticipation && _anticipation->enabled; }

// --- the idle mentor figure ------------------------------------------------------------------------

std::unique_ptr<Node3D> DancerAnimator::training_tavico_model(std::unique_ptr<Node3D> technical) {
  // Owns the given body from here on. On the packaged path that same body is returned, with the
  // packaged clips attached. On the regular path it serves only as the pose reference for loading
  // the default rig and is destroyed on return. Any null result destroys it too, so callers cannot
  // fall back on it.
  if (!technical) return nullptr;
  if (uses_packaged_library()) {
    const std::optional<WebReleaseAssets> release = WebReleaseAssets::load(WEB_ASSETS);
    // The packaged figure is given only if the release record names the matching profile; a
    // missing record or another profile gives none.
    if (!release || release->profile != "tavico") return nullptr;
    auto* player = dynamic_cast<ClipPlayer*>(technical->find_child(ClipPlayer::DEFAULT_NAME));
    std::shared_ptr<ClipLibrary> library = packaged_clips();
    if (!player || !library) return nullptr;
    player->set_default_library(library);
    return technical;
  }
  // Without a display no figure is loaded, in line with the automatic choice in _choose_body.
  if (!HostInfo::current().display) return nullptr;
  std::shared_ptr<const PoseSampler> standard = PoseSampler::from_model(*technical);
  if (!standard) return nullptr;
  const RigChoice choice = RigVariants::resolve(RigVariants::DEFAULT);
  return Meshy::load_model(choice.path, *standard);
}

}  // namespace zel
