/*
 * Turns command-line options into a release record, builds the chapter's clips at those options
 * into a technical body, and saves the clip library with the record beside it. The record is
 * resolved first and feeds both the manifest and the asset list, so the two describe the same
 * build. Each failure returns before the next step starts.
 */
#include "dancer/web_package.hpp"

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/strf.hpp"
#include "dancer/move_library.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "rules/chapter_engine_adapter.hpp"

namespace zel {

namespace {
// The first matching argument wins, and an empty value counts as given: "--profile=" yields "" and
// not the default.
std::string value_of(const std::vector<std::string>& args, std::string_view prefix, std::string_view def) {
  for (const std::string& a : args)
    if (std::string_view(a).starts_with(prefix)) return a.substr(prefix.size());
  return std::string(def);
}
}  // namespace

WebReleaseAssets WebPackage::release_from_args(const std::vector<std::string>& args) {
  const Json options = ChapterEngineAdapter::options_from_args(args);
  WebReleaseAssets out;
  out.bpm = json::get_num(options, "bpm", ChapterEngineAdapter::DEFAULT_BPM);
  out.tempo = json::get_str(options, "tempo", ChapterEngineAdapter::DEFAULT_TEMPO);
  out.hand_alignment = json::get_str(options, "hand_alignment");
  const std::string contacts = value_of(args, "--contacts=", DEFAULT_CONTACTS);
  out.contact_adaptation = contacts == "off" ? "off" : std::string(DEFAULT_CONTACTS);
  out.profile = value_of(args, "--profile=", DEFAULT_PROFILE);
  const std::string rig = value_of(args, "--rig=", RigVariants::DEFAULT);
  // An empty info record marks an unknown variant, so the name written to the asset list is one
  // that RigVariants knows.
  out.rig = RigVariants::info(rig).empty() ? std::string(RigVariants::DEFAULT) : rig;
  return out;
}

Status WebPackage::write(const std::filesystem::path& folder, const std::vector<std::string>& args, BuildReport* report) {
  // Owned here for the whole call, since the other overload only borrows the body.
  std::unique_ptr<Node3D> body = TechnicalBody::create_model();
  if (!body) return Status::failure("WebPackage: corpo técnico indisponível");
  return write(folder, args, *body, report);
}

Status WebPackage::write(const std::filesystem::path& folder, const std::vector<std::string>& args, Node3D& technical,
                         BuildReport* report) {
  const WebReleaseAssets release = release_from_args(args);
  Json options = release.chapter_options();
  options.erase("contacts");
  // Only the chapter and the clip binding pass as arguments; the tempo and the other settings come
  // through the options, already resolved.
  std::vector<std::string> list = {"--chapter=" + std::string(DancerAnimator::WEB_CHAPTER)};
  for (const std::string& a : args)
    if (a.starts_with("--binding=")) list.push_back(a);
  const Json manifest = DancerAnimator::chapter_manifest_from_args(list, options);
  if (manifest.empty())
    return Status::failure(strf("WebPackage: capítulo inválido: %s", std::string(DancerAnimator::WEB_CHAPTER).c_str()));

  ClipPlayer* player = technical.find_first<ClipPlayer>();
  Skeleton* skeleton = technical.find_first<Skeleton>();
  // Checked before the build because the clips land in the player's default library, which is
  // saved below.
  if (!player || !skeleton || !player->default_library()) return Status::failure("WebPackage: corpo técnico indisponível");
  // The bpm is an optional that release_from_args has filled, with the default if need be, so it
  // can be dereferenced.
  MoveLibrary library(manifest, {}, *release.bpm, PoseSampler::from_model(technical));
  const BuildReport& built = library.build_into(*player, *skeleton);
  // Copied before any file is touched, so the caller has the report even when saving fails.
  if (report) *report = built;

  const std::filesystem::path clips = folder / std::string(DancerAnimator::WEB_CLIPS);
  const std::filesystem::path assets = folder / std::string(DancerAnimator::WEB_ASSETS);
  if (Status s = files::make_dirs(clips.parent_path()); !s) return s;
  // The clips go first: the asset list is written only after the library was saved.
  if (Status s = player->default_library()->save(clips); !s) return s;
  return files::write_atomic(assets, json::dump(release.to_json(), 2) + "\n");
}

}  // namespace zel
