#pragma once
// Where files live. Packaged data ("game/data/x.json", "shared/move_definitions/...") resolves
// from the project root and can never leave it. Developer files beside the project ("../x")
// resolve through their own read-only resolver. Saves go to the per-user folder.
#include <filesystem>
#include <optional>
#include <string_view>

namespace zel::paths {

// The project root: $ZELVORA_ROOT when set, else the folder the build was configured from.
std::filesystem::path project_root();
void set_project_root(const std::filesystem::path& root);  // tests and tools

// A packaged path made absolute under the root; empty when it is absolute, or when ".." or a
// link would lead outside the root.
std::optional<std::filesystem::path> packaged(std::string_view relative);

// The folder developer files live in: $ZELVORA_DEV_DIR when set (tests place developer files
// there), else the project root's parent folder.
std::filesystem::path developer_dir();

// A developer file beside the project, such as "../bindings/chapter.json", looked up in
// developer_dir(). Only paths that begin with "../" are accepted; the result is empty when the
// path is malformed or the file is absent: these files are optional and their absence is no
// error.
std::optional<std::filesystem::path> developer_file(std::string_view relative);
// The absolute path such a file would have, whether it exists or not; empty when malformed.
std::optional<std::filesystem::path> developer_path(std::string_view relative);

// The per-user writable folder: $ZELVORA_USER_DIR when set, else $XDG_DATA_HOME/zelvora, else
// ~/.local/share/zelvora. Not created here.
std::filesystem::path user_dir();
// A file name (or relative path without "..") inside the per-user folder; empty when unsafe.
std::optional<std::filesystem::path> user_file(std::string_view relative);

}  // namespace zel::paths
