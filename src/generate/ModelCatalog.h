#pragma once
// Thread: main for refresh (the download goes through the thread's network access);
// apply from any. The model suggestions of the cloud providers kept current from
// the provider-models catalogue: downloaded at most once a day, cached in the
// settings, and handed to the language-model catalogue the menus read. Nothing is
// ever asked or reported: without a catalogue the cached one, or else the built-in
// lists, stay in force.

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoro/QCoroTask>

#include "foundation/Json.h"

namespace brevanto {

class Settings;

namespace ModelCatalog {

// The last good catalogue (its JSON) and when it was fetched (a date).
inline constexpr std::string_view kDocumentKey = "modelCatalog.document";
inline constexpr std::string_view kFetchedAtKey = "modelCatalog.fetchedAt";
// The catalogue's host (scheme and host); absent or empty: kDefaultHost.
inline constexpr std::string_view kHostKey = "modelCatalog.host";
inline constexpr std::string_view kDefaultHost = "https://catalog.tessaran.com";
inline constexpr std::string_view kPath = "/provider-models";

inline constexpr std::chrono::seconds kFreshFor{86400};
inline constexpr std::chrono::milliseconds kTimeout{15'000};
inline constexpr long long kLargestDocument = 1024 * 1024;
inline constexpr std::size_t kMostSuggested = 8;

// From a provider preset's raw value to the catalogue's key for it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> providerKeys{{
    {"anthropic", "anthropic"},
    {"openai", "openai"},
    {"gemini", "gemini"},
    {"xai", "grok"},
}};
// A model whose id holds one of these (lower-cased) does not chat: never suggested.
inline constexpr std::array<std::string_view, 15> excludedWords{"embed",  "whisper",    "tts",   "dall-e", "moderation",
                                                                "rerank", "transcribe", "image", "audio",  "realtime",
                                                                "veo",    "imagen",     "sora",  "banana", "live"};

struct Entry {
  std::string id;
  std::string label;
  bool operator==(const Entry&) const = default;
};

struct Document {
  std::map<std::string, std::vector<Entry>> providerModels;
  std::optional<std::string> updatedAt;
  bool operator==(const Document&) const = default;
  // "providerModels" is required, and "id" and "label" of every entry; other keys
  // are ignored. Throws JsonError.
  static Document fromJson(const Json& j);
  Json toJson() const;
};

// The suggestions of a catalogue by preset raw value: the chat models of each
// provider's list, at most 8, in the catalogue's order.
std::map<std::string, std::vector<Entry>> suggestions(const Document& document);

// Decodes the catalogue's JSON and hands its suggestions to the language-model
// catalogue; does nothing without data or for data that is no catalogue.
void apply(const std::optional<QByteArray>& data);

struct Environment {
  Settings* settings = nullptr;                                // where the cache lives; the person's settings when none
  std::function<std::chrono::system_clock::time_point()> now;  // the clock when empty
};

// Applies the cached catalogue, then, when it was fetched more than a day ago (or
// never), downloads the catalogue and, when it is a good one, caches and applies
// it. Never throws; every failure leaves the cache as it was.
QCoro::Task<> refresh(Environment environment);
QCoro::Task<> refresh();

}  // namespace ModelCatalog

}  // namespace brevanto
