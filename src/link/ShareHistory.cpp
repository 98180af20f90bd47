/*
 * Turns records of finished shares into JSON and back, and keeps them as one text in the settings,
 * which each change reads, rebuilds and writes whole.
 */
#include "link/ShareHistory.h"

#include "config/Settings.h"
#include "link/LinkJson.h"

namespace brevanto {

ShareRecord ShareRecord::of(const SharedItem& item, std::string message, LinkDate sentAt) {
  return {item.id, item.title, item.kind, item.action, sentAt, std::move(message)};
}

Json ShareRecord::toLink() const {
  Json o = Json::object();
  linkPut(o, "id", id);
  linkPut(o, "title", title);
  linkPut(o, "kind", kind);
  linkPut(o, "action", action);
  linkPut(o, "sentAt", sentAt);
  linkPut(o, "message", message);
  return o;
}

ShareRecord ShareRecord::fromLink(const Json& j) {
  const LinkObject r(j);
  return {r.get<Uuid>("id"),
          r.get<std::string>("title"),
          r.get<SharedItem::Kind>("kind"),
          r.get<SharedItem::Action>("action"),
          r.get<LinkDate>("sentAt"),
          r.get<std::string>("message")};
}

// A single record that fails to decode makes the whole list read as empty.
std::vector<ShareRecord> ShareHistory::load(const Settings* settings) {
  if (!settings) return {};
  const std::string stored = settings->text(key, "");
  if (stored.empty()) return {};
  try {
    return decodeLinkText<std::vector<ShareRecord>>(stored);
  } catch (const std::exception&) {
    return {};  // read as nothing; the next record replaces it
  }
}

void ShareHistory::record(const ShareRecord& entry, Settings* settings) {
  if (!settings) return;
  // The new record goes first and any older one of its id is left out. With 30 kept, a new id
  // makes 31 and the last is cut; a known id leaves 30.
  std::vector<ShareRecord> list{entry};
  for (auto& kept : load(settings))
    if (kept.id != entry.id) list.push_back(std::move(kept));
  if (list.size() > limit) list.resize(limit);
  // Encoding comes before storing, so when it throws, the earlier history stays as it was.
  try {
    settings->set(key, QString::fromStdString(encodeLinkText(list)));
  } catch (const std::exception&) {
  }
}

void ShareHistory::clear(Settings* settings) {
  if (settings) settings->remove(key);
}

}  // namespace brevanto
