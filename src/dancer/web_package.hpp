#pragma once
// The packaged build's clips: the chapter's clip library built once, ahead of time, at the
// release options, and the asset list that tells the dancer how it was made. Written by the tool
// tools/make_web_clips into the web build's staging folder, which is laid over the packaged data:
//   <folder>/game/data/web/clips          the technical body's whole clip library after the build
//                                          (a ClipLibrary file; built and fallback clips carry
//                                          their "library_origin")
//   <folder>/game/data/web/assets.v1.json {"release": {"bpm", "tempo", "hand_alignment",
//                                          "contact_adaptation", "profile", "rig"}}
// A desktop tree never holds these files: a dancer that finds the clip library takes the
// packaged path and ignores every option.
#include <filesystem>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "dancer/dancer_animator.hpp"

namespace zel {

class WebPackage {
 public:
  static constexpr std::string_view DEFAULT_CONTACTS = "variant_c";
  static constexpr std::string_view DEFAULT_PROFILE = "tavico";

  // The release record of the options: "--chapter-bpm=", "--tempo=" and "--hand-align=" as the
  // chapter reads them (ChapterEngineAdapter::options_from_args), "--contacts=" ("variant_c" or
  // "off"; "variant_c" when absent or anything else), "--profile=" ("tavico" when absent; "" for
  // a player's body) and "--rig=" (the default rig variant when absent or unknown).
  static WebReleaseAssets release_from_args(const std::vector<std::string>& args);

  // Builds the chapter (DancerAnimator::WEB_CHAPTER, clip binding from "--binding=", else the
  // chapter's default) at the release's tempo into a technical body and writes both files below
  // `folder`. Fails, writing nothing, when the chapter or the technical body cannot be used.
  // The build's report goes to *report when given.
  static Status write(const std::filesystem::path& folder, const std::vector<std::string>& args,
                      BuildReport* report = nullptr);
  // The same into a technical body the caller made (TechnicalBody::create_model), which keeps
  // the built clips.
  static Status write(const std::filesystem::path& folder, const std::vector<std::string>& args, Node3D& technical,
                      BuildReport* report = nullptr);
};

}  // namespace zel
