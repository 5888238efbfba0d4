#pragma once
// A capture file for the windmill preview, written where the developer-file resolver looks for
// it below `dev_dir` (the folder standing for ZELVORA_DEV_DIR): the technical body, as the
// standard rig model the game carries, with its windmill clip under every clip id of the
// version's sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "session/windmill_preview.hpp"

namespace zel::test {

inline void write_windmill_capture(const std::filesystem::path& dev_dir, const WindmillPreview::Version& version) {
  const auto standard = paths::packaged(TechnicalBody::STANDARD_MODEL_PATH);
  ASSERT_TRUE(standard);
  GltfImportResult imported = import_gltf(*standard);
  ASSERT_TRUE(imported.ok()) << imported.status.error;
  std::unique_ptr<Node3D> model = std::move(imported.root);
  ClipPlayer* player = model->find_first<ClipPlayer>();
  ASSERT_TRUE(player);
  const std::shared_ptr<Clip> windmill = player->get_animation("windmill");
  ASSERT_TRUE(windmill);
  auto library = std::make_shared<ClipLibrary>();
  for (const auto& step : version.sequence) library->add(std::string(step.clip), std::make_shared<Clip>(*windmill));
  player->set_default_library(library);
  // CAPTURE_FOLDER is "../<folder>/": below the developer folder it is <folder>.
  const auto folder = dev_dir / std::string(WindmillPreview::CAPTURE_FOLDER.substr(3));
  ASSERT_TRUE(files::make_dirs(folder).ok);
  ASSERT_TRUE(export_glb(*model, folder / version.file).ok);
}

}  // namespace zel::test
