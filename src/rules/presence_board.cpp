#include "rules/presence_board.hpp"

#include "core/utf8.hpp"

namespace zel {

const std::vector<PresenceState> PresenceBoard::STATES = {
    {"available", "DISPONÍVEL P/ BATALHA", "#70ff35"},
    {"training_partner", "PARCEIRO DE TREINO", "#00c8d4"},
    {"in_battle", "EM BATALHA", "#ff7900"},
    {"online", "ONLINE", "#ffc400"},
    {"cpu", "CPU · TREINO", "#db92ff"},
};

const PresenceState* PresenceBoard::state(std::string_view id) {
  for (const auto& s : STATES) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

Json PresenceRow::to_dict() const {
  Json out = {{"uid", uid}, {"nickname", nickname}, {"bboy", bboy}, {"status", status}};
  if (status == "cpu") out["note"] = note;
  return out;
}

namespace {
// A field of a feed item as text (a number gives its digits), or the default when the item
// has none (an absent or null field).
std::string feed_field(const Json& item, std::string_view key, std::string_view def) {
  const Json* v = json::find(item, key);
  if (!v || v->is_null()) return std::string(def);
  return json::text_of(*v);
}

// The first max_code_points code points of a field as text.
std::string feed_text(const Json& item, std::string_view key, std::string_view def, size_t max_code_points) {
  return utf8::truncate(feed_field(item, key, def), max_code_points);
}
}  // namespace

std::vector<PresenceRow> PresenceBoard::sanitize(const Json& raw) {
  std::vector<PresenceRow> rows;
  if (!raw.is_array()) return rows;
  for (const auto& item : raw) {
    if (rows.size() >= MAX_ENTRIES) break;
    if (!item.is_object()) continue;
    std::string uid = feed_field(item, "uid", "");
    size_t uid_len = utf8::length(uid);
    if (uid_len == 0 || uid_len > MAX_UID) continue;
    if (uid.rfind("cpu:", 0) == 0) continue;  // a feed cannot speak for a CPU partner
    std::string status = feed_field(item, "status", "online");
    if (!state(status) || status == "cpu") status = "online";
    PresenceRow row;
    row.uid = uid;
    row.nickname = feed_text(item, "nickname", "bboy", MAX_NICKNAME);
    row.bboy = feed_text(item, "bboy", "player", MAX_BBOY);
    row.status = status;
    rows.push_back(std::move(row));
  }
  return rows;
}

void PresenceBoard::set_feed(const Json& raw) {
  source = "feed";
  entries = sanitize(raw);
}

std::vector<PresenceRow> PresenceBoard::rows(const BboyRoster& roster, std::string_view own_uid) const {
  std::vector<PresenceRow> out;
  for (const auto& partner : roster.cpu_partners()) {
    std::string id = json::get_str(partner, "id");
    PresenceRow row;
    row.uid = "cpu:" + id;
    // The partner's own entry: with a repeated id the roster's index holds the later one.
    const Json* name = json::find(partner, "display_name");
    row.nickname = (name && name->is_string()) ? name->get<std::string>() : id;
    row.bboy = id;
    row.status = "cpu";
    row.note = json::get_str(json::get_object(partner, "presence"), "label");
    out.push_back(std::move(row));
  }
  for (const auto& e : entries) {
    if (e.uid != own_uid) out.push_back(e);
  }
  return out;
}

int PresenceBoard::online_count(std::string_view own_uid) const {
  int n = 0;
  for (const auto& e : entries) n += e.uid != own_uid ? 1 : 0;
  return n;
}

}  // namespace zel
