/*
 * Keeps a catalogue of language models per provider in the settings and hands short, filtered
 * lists of it to LLMModelCatalog. A refresh first applies the stored copy, so lists are there
 * without waiting for the network, and then downloads a new one if the copy is too old. Stored and
 * downloaded bytes pass through the same decoding, and bytes that fail it change nothing. A good
 * download is stored with its date and then applied.
 */
#include "generate/ModelCatalog.h"

#include <algorithm>
#include <memory>

#include <QDateTime>
#include <QNetworkRequest>
#include <QUrl>

#include "assistant/llm/LLMModelCatalog.h"
#include "config/Settings.h"
#include "foundation/Text.h"
#include "platform/net/Web.h"

namespace brevanto::ModelCatalog {

namespace {

// Matches anywhere in the id. Only the id is lowercased, so an excluded word has to be written in
// lower case to match.
bool excluded(std::string_view id) {
  const std::string lower = lowercased(id);
  return std::ranges::any_of(excludedWords, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Missing, empty, malformed and wrongly shaped data all come back as none, so callers need a
// single check and no exception handling.
std::optional<Document> decoded(const std::optional<QByteArray>& data) {
  if (!data || data->isEmpty()) return std::nullopt;
  try {
    return Document::fromJson(parseJson(std::string_view(data->constData(), static_cast<std::size_t>(data->size()))));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<QByteArray> storedDocument(Settings& settings) {
  const QVariant v = settings.value(kDocumentKey);
  if (!v.isValid() || v.typeId() != QMetaType::QByteArray) return std::nullopt;
  return v.toByteArray();
}

// When the cached catalogue was fetched; the distant past when never or unreadable.
std::chrono::system_clock::time_point fetchedAt(Settings& settings) {
  const QVariant v = settings.value(kFetchedAtKey);
  if (!v.isValid() || v.typeId() != QMetaType::QDateTime || !v.toDateTime().isValid())
    return std::chrono::system_clock::time_point::min();
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(v.toDateTime().toMSecsSinceEpoch()));
}

}  // namespace

// Strict as a whole: one entry without a text "id" or "label" throws and the document is rejected,
// not just that entry. A missing or null "updatedAt" is accepted.
Document Document::fromJson(const Json& j) {
  requireObject(j);
  Document d;
  const Json* lists = findKey(j, "providerModels");
  if (lists == nullptr || !lists->is_object()) {
    auto e = lists == nullptr ? DecodingError::missing() : DecodingError::typeMismatch("an object");
    e.prependKey("providerModels");
    throw e;
  }
  for (const auto& [provider, list] : lists->items()) {
    if (!list.is_array()) throw DecodingError::typeMismatch("an array");
    // The provider's list is created even when its array is empty, so an empty providerModels
    // means no providers, not no models.
    auto& entries = d.providerModels[provider];
    for (const Json& entry : list) {
      requireObject(entry);
      entries.push_back({readRequired<std::string>(entry, "id"), readRequired<std::string>(entry, "label")});
    }
  }
  if (const Json* stamp = findKey(j, "updatedAt"); stamp != nullptr && !stamp->is_null()) {
    if (!stamp->is_string()) throw DecodingError::typeMismatch("a string");
    d.updatedAt = stamp->get<std::string>();
  }
  return d;
}

// Writes the shape fromJson reads. Members that fromJson doesn't read are gone by now, so the
// stored copy holds only what is used.
Json Document::toJson() const {
  Json lists = Json::object();
  for (const auto& [provider, entries] : providerModels) {
    Json list = Json::array();
    for (const Entry& e : entries) list.push_back({{"id", e.id}, {"label", e.label}});
    lists[provider] = std::move(list);
  }
  Json j = {{"providerModels", std::move(lists)}};
  if (updatedAt) j["updatedAt"] = *updatedAt;
  return j;
}

std::map<std::string, std::vector<Entry>> suggestions(const Document& document) {
  std::map<std::string, std::vector<Entry>> out;
  for (const auto& [preset, key] : providerKeys) {
    // Creates the preset's list before the lookup, so a preset whose provider isn't in the
    // document still appears, with an empty list.
    auto& list = out[std::string(preset)];
    const auto found = document.providerModels.find(std::string(key));
    if (found == document.providerModels.end()) continue;
    for (const Entry& e : found->second) {
      // The limit counts accepted entries only. If it were 3 and the second of five ids were
      // excluded, the first, third and fourth would be taken, in document order.
      if (list.size() == kMostSuggested) break;
      if (!excluded(e.id)) list.push_back(e);
    }
  }
  return out;
}

// Returns before the store call when the data can't be decoded, so the lists applied earlier stay
// in place.
void apply(const std::optional<QByteArray>& data) {
  const auto document = decoded(data);
  if (!document) return;
  std::map<std::string, std::vector<LLMModelOption>> lists;
  for (const auto& [preset, entries] : suggestions(*document)) {
    auto& options = lists[preset];
    // The names reach menus and the assistant's text: no control characters.
    for (const Entry& e : entries) options.push_back({e.id, printable(e.label)});
  }
  LLMModelCatalog::store(lists);
}

QCoro::Task<> refresh(Environment environment) {
  // Declared outside the if so that settings opened here live until the coroutine ends; `settings`
  // refers to them after the co_await too.
  std::unique_ptr<Settings> own;
  if (environment.settings == nullptr) {
    own = Settings::standard();
    environment.settings = own.get();
  }
  Settings& settings = *environment.settings;
  const auto now = environment.now ? environment.now() : std::chrono::system_clock::now();
  apply(storedDocument(settings));
  // The distant past has to be ruled out before the subtraction, because now minus
  // time_point::min() overflows the clock's count.
  const auto last = fetchedAt(settings);
  // A day old or less, or a date in the future: nothing to fetch.
  if (last != std::chrono::system_clock::time_point::min() && now - last <= kFreshFor) co_return;

  std::string host = settings.text(kHostKey, "");
  if (host.empty()) host = kDefaultHost;
  while (host.ends_with('/')) host.pop_back();
  QNetworkRequest request(QUrl(QString::fromStdString(host + std::string(kPath))));
  request.setTransferTimeout(static_cast<int>(kTimeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  const WebAnswer answer = co_await getFromWeb(request, kLargestDocument);
  // Leaving here keeps the old fetch date, so the next refresh tries again instead of waiting
  // until kFreshFor has passed.
  if (answer.tooLarge || answer.status != 200) co_return;
  const auto document = decoded(answer.body);
  if (!document || document->providerModels.empty()) co_return;
  QByteArray encoded;
  // Encoding comes before both writes, so a failure leaves the stored document and its date as
  // they were.
  try {
    encoded = QByteArray::fromStdString(document->toJson().dump());
  } catch (const std::exception&) {
    co_return;
  }
  // The document is written before its date: a fresh date beside an old document would hold back
  // the next download.
  settings.set(kDocumentKey, encoded);
  settings.set(kFetchedAtKey,
               QDateTime::fromMSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC));
  apply(encoded);
}

QCoro::Task<> refresh() { return refresh(Environment{}); }

}  // namespace brevanto::ModelCatalog
