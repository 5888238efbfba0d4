/*
 * Turns a rig choice into a model file on disk. requested takes the id from the options or the
 * settings file, and _known replaces an id outside the table by DEFAULT; resolve then looks for
 * the file through path_of and locate and may fall back to DEFAULT a second time. save writes the
 * setting that a later requested reads. No state is held between calls except in that file.
 */
#include "dancer/rig_variants.hpp"

#include <system_error>

#include "core/config_file.hpp"
#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

std::string developer_relative(std::string_view file) {
  return "../" + std::string(RigVariants::DEVELOPER_DIR) + "/" + std::string(file);
}

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be queried count as absent instead of
  // throwing.
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

}  // namespace

const RigVariant* RigVariants::_find(std::string_view id) {
  for (const RigVariant& v : VARIANTS)
    if (v.id == id) return &v;
  return nullptr;
}

std::filesystem::path RigVariants::settings_path() {
  auto p = paths::user_file(SETTINGS_FILE);
  // Without a per-user folder the bare file name is used, relative to the working directory.
  return p ? *p : std::filesystem::path(SETTINGS_FILE);
}

std::vector<std::string> RigVariants::ids() {
  std::vector<std::string> out;
  for (const RigVariant& v : VARIANTS) out.emplace_back(v.id);
  return out;
}

Json RigVariants::info(std::string_view id) {
  const RigVariant* v = _find(id);
  if (!v) return Json::object();
  Json out = {{"path", developer_relative(v->file)}, {"label", std::string(v->label)}, {"experimental", v->experimental}};
  if (v->correctives) out["correctives"] = true;
  if (v->hands) out["hands"] = true;
  return out;
}

std::filesystem::path RigVariants::locate(std::string_view file) {
  const std::string relative = developer_relative(file);
  if (auto dev = paths::developer_file(relative)) return *dev;
  if (auto generated = paths::packaged(std::string(GENERATED_DIR) + "/" + std::string(file)); generated && is_file(*generated))
    return *generated;
  auto dev = paths::developer_path(relative);
  // The returned path may name a file that does not exist, so callers that need the file test it,
  // as available does.
  return dev ? *dev : std::filesystem::path();
}

std::filesystem::path RigVariants::path_of(std::string_view id) {
  const RigVariant* v = _find(id);
  return v ? locate(v->file) : std::filesystem::path();
}

bool RigVariants::available(std::string_view id) { return _find(id) && is_file(path_of(id)); }

std::string RigVariants::_known(std::string_view id) {
  if (_find(id)) return std::string(id);
  if (!id.empty())
    console::warn(strf("RigVariants: rig desconhecido '%.*s'; usando '%.*s'.", int(id.size()), id.data(), int(DEFAULT.size()),
                       DEFAULT.data()));
  return std::string(DEFAULT);
}

std::string RigVariants::requested(const std::vector<std::string>& options, const std::filesystem::path& settings) {
  for (const std::string& option : options)
    if (option.rfind(OPTION, 0) == 0) return _known(std::string_view(option).substr(OPTION.size()));
  ConfigFile file;
  if (is_file(settings) && file.load(settings).ok && file.has(SECTION, KEY)) return _known(file.get_str(SECTION, KEY));
  return std::string(PREFERRED);
}

RigChoice RigVariants::resolve(std::string_view id) {
  const std::string wanted = _known(id);
  // An unknown id has already become DEFAULT here, so it leaves with fallback false while
  // `requested` keeps the original text. DEFAULT passes even when its file is missing, and the
  // path then leads nowhere.
  if (available(wanted) || wanted == DEFAULT) return {wanted, std::string(id), path_of(wanted), false};
  console::warn(strf("RigVariants: GLB ausente para '%s'; usando '%.*s'.", wanted.c_str(), int(DEFAULT.size()), DEFAULT.data()));
  return {std::string(DEFAULT), std::string(id), path_of(DEFAULT), true};
}

Status RigVariants::save(std::string_view id, const std::filesystem::path& settings) {
  if (!_find(id))
    return Status::failure(strf("RigVariants: rig desconhecido '%.*s'; nada gravado.", int(id.size()), id.data()));
  ConfigFile file;
  if (is_file(settings)) {
    // An unreadable file is moved aside by save() before the new one is written.
    (void)file.load(settings);
  }
  // The value is set on top of what was loaded, which is what carries the other sections through
  // the rewrite.
  file.set(SECTION, KEY, std::string(id));
  return file.save(settings);
}

}  // namespace zel
