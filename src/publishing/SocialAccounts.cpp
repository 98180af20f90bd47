/*
 * Keeps the connected social accounts as a list in memory and mirrors it to a JSON file, while
 * credentials live in the keyring and the time each was saved lives in the settings, both keyed by
 * account id. The constructor fills the list through the strict JSON readers; later changes edit
 * the list, write the whole file again and then call the change callback. A credential is stored
 * before its account is listed, so a refusal by the keyring leaves the list as it was. The free
 * functions at the end resolve publishing settings, where a stored value wins over a built-in one.
 */
#include "publishing/SocialAccounts.h"

#include <cmath>

#include <QLoggingCategory>
#include <QString>

#include "config/SecretStore.h"
#include "config/Settings.h"
#include "foundation/Dates.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/OutsideJson.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace {

// The first name is the one written to accounts.json and read back, so changing it makes existing
// files fail to load; the second is for display. Every platform needs a row here, because the
// lookups below fall back to YouTube for one that has none.
constexpr std::pair<SocialPlatform, std::pair<std::string_view, std::string_view>> kPlatforms[] = {
    {SocialPlatform::youtube, {"youtube", "YouTube"}},
    {SocialPlatform::tiktok, {"tiktok", "TikTok"}},
    {SocialPlatform::instagram, {"instagram", "Instagram"}},
    {SocialPlatform::facebook, {"facebook", "Facebook"}},
    {SocialPlatform::threads, {"threads", "Threads"}},
    {SocialPlatform::linkedin, {"linkedin", "LinkedIn"}},
    {SocialPlatform::x, {"x", "X"}},
    {SocialPlatform::bluesky, {"bluesky", "Bluesky"}},
    {SocialPlatform::mastodon, {"mastodon", "Mastodon"}},
    {SocialPlatform::vimeo, {"vimeo", "Vimeo"}}};

// These words are stored in accounts.json, and SocialAccount::fromJson refuses any other.
constexpr std::pair<SocialAccount::Health, std::string_view> kHealths[] = {
    {SocialAccount::Health::active, "active"},
    {SocialAccount::Health::expiring, "expiring"},
    {SocialAccount::Health::reconnect, "reconnect"}};

// accounts.json is small; anything far larger is not one.
constexpr std::uintmax_t kLargestAccountsFile = 16'000'000;

// Finds a required key, counting an explicit null as missing. The key is put in front of the error
// so that the message says where decoding failed. The reference points into `j`, which must
// outlive it.
const Json& member(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    auto e = DecodingError::missing();
    e.prependKey(key);
    throw e;
  }
  return *it;
}

std::string text(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_string()) {
    auto e = DecodingError::typeMismatch("a string");
    e.prependKey(key);
    throw e;
  }
  return v.get<std::string>();
}

// Absent and null both give an empty result, but a value of another type still throws, so a
// damaged field isn't mistaken for one left out.
std::optional<std::string> optionalText(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    auto e = DecodingError::typeMismatch("a string");
    e.prependKey(key);
    throw e;
  }
  return it->get<std::string>();
}

// Reads seconds since 2001, the form toJson writes, not Unix time. A number that can't be turned
// into a time point is an error here.
std::chrono::system_clock::time_point date(const Json& j, const char* key) {
  const Json& v = member(j, key);
  if (!v.is_number()) {
    auto e = DecodingError::typeMismatch("a number");
    e.prependKey(key);
    throw e;
  }
  const auto time = timeFromSecondsSince2001(v.get<double>());
  if (!time) {
    auto e = DecodingError::described("is not a date");
    e.prependKey(key);
    throw e;
  }
  return *time;
}

}  // namespace

std::string_view rawValue(SocialPlatform platform) {
  for (const auto& [p, names] : kPlatforms)
    if (p == platform) return names.first;
  return "youtube";
}

std::string_view displayName(SocialPlatform platform) {
  for (const auto& [p, names] : kPlatforms)
    if (p == platform) return names.second;
  return "YouTube";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new platform; the return after it covers values outside the enum.
std::string_view symbolName(SocialPlatform platform) {
  switch (platform) {
    case SocialPlatform::youtube:
    case SocialPlatform::vimeo:
      return "play.rectangle";
    case SocialPlatform::tiktok:
      return "music.note";
    case SocialPlatform::instagram:
      return "camera";
    case SocialPlatform::facebook:
      return "person.2";
    case SocialPlatform::threads:
      return "at";
    case SocialPlatform::linkedin:
      return "briefcase";
    case SocialPlatform::x:
      return "text.bubble";
    case SocialPlatform::bluesky:
      return "cloud";
    case SocialPlatform::mastodon:
      return "bubble.left.and.text.bubble.right";
  }
  return "play.rectangle";
}

// The inverse of rawValue: the match is exact and case-sensitive, so "youtube" is found and
// "YouTube" is not.
std::optional<SocialPlatform> socialPlatform(std::string_view raw) {
  for (const auto& [p, names] : kPlatforms)
    if (names.first == raw) return p;
  return std::nullopt;
}

std::string_view rawValue(SocialAccount::Health health) {
  for (const auto& [h, name] : kHealths)
    if (h == health) return name;
  return "active";
}

// Strict on purpose of the data: a missing required key, a wrong type or an unknown platform or
// health word throws, and no half-filled account is returned. Only avatarURL and remoteID may be
// absent.
SocialAccount SocialAccount::fromJson(const Json& j) {
  if (!j.is_object()) throw DecodingError::typeMismatch("an object");
  SocialAccount a;
  a.id = text(j, "id");
  const std::string platform = text(j, "platform");
  const auto p = socialPlatform(platform);
  if (!p) {
    auto e = DecodingError::unknownValue(platform);
    e.prependKey("platform");
    throw e;
  }
  a.platform = *p;
  a.handle = text(j, "handle");
  a.name = text(j, "name");
  a.avatarURL = optionalText(j, "avatarURL");
  a.remoteID = optionalText(j, "remoteID");
  const std::string health = text(j, "health");
  bool known = false;
  for (const auto& [h, name] : kHealths)
    if (name == health) a.health = h, known = true;
  if (!known) {
    auto e = DecodingError::unknownValue(health);
    e.prependKey("health");
    throw e;
  }
  a.connectedAt = date(j, "connectedAt");
  const Json& approval = member(j, "requiresApproval");
  if (!approval.is_boolean()) {
    auto e = DecodingError::typeMismatch("true or false");
    e.prependKey("requiresApproval");
    throw e;
  }
  a.requiresApproval = approval.get<bool>();
  return a;
}

// Absent optional fields are left out rather than written as null. The keys and the date form must
// stay in step with fromJson, which reads the same file at the next start.
Json SocialAccount::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["platform"] = std::string(rawValue(platform));
  j["handle"] = handle;
  j["name"] = name;
  if (avatarURL) j["avatarURL"] = *avatarURL;
  if (remoteID) j["remoteID"] = *remoteID;
  j["health"] = std::string(rawValue(health));
  j["connectedAt"] = secondsSince2001(connectedAt);
  j["requiresApproval"] = requiresApproval;
  return j;
}

// The text kept in the keyring for one account; decoded reads it back.
std::string SocialCredential::encoded() const {
  Json j = Json::object();
  j["accessToken"] = accessToken;
  if (refreshToken) j["refreshToken"] = *refreshToken;
  if (expiresAt) j["expiresAt"] = secondsSince2001(*expiresAt);
  // Written even when there are no entries, because decoded rejects a credential that has no
  // "extra" object.
  j["extra"] = Json::object();
  for (const auto& [k, v] : extra) j["extra"][k] = v;
  return j.dump();
}

// Returns nothing instead of throwing when the text isn't usable. The access token and "extra" are
// required; a refresh token or expiry of the wrong type is merely dropped, leaving that field
// empty.
std::optional<SocialCredential> SocialCredential::decoded(std::string_view text) {
  const Json j = tryParseJson(text).value_or(Json());
  if (!j.is_object()) return std::nullopt;
  const auto token = j.find("accessToken");
  const auto extra = j.find("extra");
  if (token == j.end() || !token->is_string() || extra == j.end() || !extra->is_object()) return std::nullopt;
  SocialCredential c;
  c.accessToken = token->get<std::string>();
  if (const auto r = j.find("refreshToken"); r != j.end() && r->is_string()) c.refreshToken = r->get<std::string>();
  if (const auto e = j.find("expiresAt"); e != j.end() && e->is_number())
    c.expiresAt = timeFromSecondsSince2001(e->get<double>());
  for (const auto& [k, v] : extra->items()) {
    // One value that isn't a string rejects the whole credential, unlike the optional fields
    // above.
    if (!v.is_string()) return std::nullopt;
    c.extra[k] = v.get<std::string>();
  }
  return c;
}

namespace {

constexpr OwnFileKind kOwnAccountsFile{"accounts-unreadable-", kLargestAccountsFile};

// All or nothing: one bad entry throws and no list is returned. Both the load and the save hand
// this function to the file helpers as the decoder of accounts.json.
std::vector<SocialAccount> decodeAccounts(const std::string& bytes) {
  const Json j = parseJson(bytes);
  if (!j.is_array()) throw DecodingError::typeMismatch("a list");
  std::vector<SocialAccount> list;
  for (const Json& item : j) list.push_back(SocialAccount::fromJson(item));
  return list;
}

}  // namespace

// An empty clock is replaced by the system clock, so clock_ can be called without a check. A
// failed read is logged and doesn't escape; the store then starts with no accounts.
AccountStore::AccountStore(std::filesystem::path folder, Settings& settings, SecretStore& secrets, Clock clock)
    : file_(std::move(folder) / kFileName),
      settings_(settings),
      secrets_(secrets),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
  try {
    auto read = readOwnFile<std::vector<SocialAccount>>(file_, kOwnAccountsFile, decodeAccounts, reading());
    if (read.wasSetAside()) qCWarning(Log::app()).noquote() << QString::fromStdString(read.note());
    if (read) accounts_ = std::move(*read);
  } catch (const std::exception& e) {
    // Left as it is; saves refuse to go over it.
    qCWarning(Log::app()).noquote() << QString::fromStdString(printable(e.what()));
  }
}

// Gives the file helpers the current time in whole Unix seconds, taken from the injected clock.
OwnFileReading AccountStore::reading() const {
  OwnFileReading how;
  how.unixSeconds = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  return how;
}

std::string AccountStore::credentialKey(std::string_view accountID) {
  return std::string(secret_keys::socialPrefix) + std::string(accountID);
}

std::optional<SocialAccount> AccountStore::account(std::string_view id) const {
  for (const auto& a : accounts_)
    if (a.id == id) return a;
  return std::nullopt;
}

// The first account of the platform that doesn't need reconnecting decides the result: if its
// credential can't be had, the answer is empty and later accounts aren't tried. List order
// therefore matters, and upsert moves an account to the end.
std::optional<ConnectResult> AccountStore::usableAccount(SocialPlatform platform) const {
  for (const auto& a : accounts_) {
    if (a.platform != platform || a.health == SocialAccount::Health::reconnect) continue;
    auto stored = credential(a.id);
    if (!stored) return std::nullopt;
    return ConnectResult{a, std::move(*stored)};
  }
  return std::nullopt;
}

// Adds an account or replaces the one it matches, and returns it as stored, which may carry a
// different id from the one passed in. Empty means the keyring refused the credential and nothing
// was changed.
std::optional<SocialAccount> AccountStore::upsert(SocialAccount account, const SocialCredential& credential) {
  // Connecting the same remote account again keeps its earlier id and approval setting. For
  // example, with "a1" stored for remote id "77", a new "b2" for "77" on the same platform is
  // saved as "a1", so its credential overwrites the old one under the same key. Without a remote
  // id, only an equal id replaces an entry.
  if (account.remoteID) {
    for (const auto& a : accounts_) {
      if (a.platform == account.platform && a.remoteID == account.remoteID) {
        account.id = a.id;
        account.requiresApproval = a.requiresApproval;
        break;
      }
    }
  }
  if (!saveCredential(credential, account.id, clock_())) return std::nullopt;
  std::erase_if(accounts_, [&](const SocialAccount& a) { return a.id == account.id; });
  accounts_.push_back(account);
  save();
  changed();
  return account;
}

// An unknown id changes nothing, so neither the file is written nor the callback called. The
// credential stays in the keyring, but usableAccount passes the account over from now on.
void AccountStore::markNeedsReconnect(std::string_view accountID) {
  for (auto& a : accounts_) {
    if (a.id == accountID) {
      a.health = SocialAccount::Health::reconnect;
      save();
      changed();
      return;
    }
  }
}

void AccountStore::setRequiresApproval(bool needsApproval, std::string_view accountID) {
  for (auto& a : accounts_) {
    if (a.id == accountID) {
      a.requiresApproval = needsApproval;
      save();
      changed();
      return;
    }
  }
}

// The account leaves the list and its saved time leaves the settings whatever the keyring answers;
// the result reports only whether the keyring accepted the deletion.
bool AccountStore::remove(std::string_view accountID) {
  std::erase_if(accounts_, [&](const SocialAccount& a) { return a.id == accountID; });
  const bool deleted = secrets_.set(std::nullopt, credentialKey(accountID));
  settings_.remove(std::string(kCredentialAtPrefix) + std::string(accountID));
  save();
  changed();
  return deleted;
}

// Keeps a keyring that can't be read apart from a credential that isn't there, so a caller needn't
// take a passing failure for a lost sign-in. Stored text that can't be decoded counts as absent.
CredentialLookup AccountStore::credentialLookup(std::string_view accountID) const {
  const auto found = secrets_.lookup(credentialKey(accountID));
  using S = SecretStore::Lookup::State;
  if (found.state == S::unavailable) return {CredentialLookup::State::unavailable, std::nullopt};
  if (found.state == S::absent || !found.value) return {CredentialLookup::State::absent, std::nullopt};
  auto credential = SocialCredential::decoded(*found.value);
  if (!credential) return {CredentialLookup::State::absent, std::nullopt};
  return {CredentialLookup::State::found, std::move(credential)};
}

// For callers that don't need the reason: unavailable and absent both come back empty.
std::optional<SocialCredential> AccountStore::credential(std::string_view accountID) const {
  return credentialLookup(accountID).credential;
}

// The time is recorded only after the keyring has taken the credential, so after a refusal the
// earlier credential and its time still belong together.
bool AccountStore::saveCredential(const SocialCredential& credential, std::string_view accountID,
                                  std::chrono::system_clock::time_point savedAt) {
  if (!secrets_.set(credential.encoded(), credentialKey(accountID))) {
    qCWarning(Log::app()) << "The keyring refused a social account's credential; the earlier one stays";
    return false;
  }
  // Unix seconds with a fraction, unlike the seconds since 2001 used in the JSON;
  // credentialSavedAt reads the same form.
  settings_.set(std::string(kCredentialAtPrefix) + std::string(accountID),
                std::chrono::duration<double>(savedAt.time_since_epoch()).count());
  return true;
}

std::optional<std::chrono::system_clock::time_point> AccountStore::credentialSavedAt(std::string_view accountID) const {
  const double seconds = settings_.real(std::string(kCredentialAtPrefix) + std::string(accountID), 0);
  // Zero is the default for a missing entry, and the negated test also catches NaN. The upper
  // bound, in the year 2255, keeps the cast below from overflowing where the clock counts
  // nanoseconds in 64 bits, which ends near 9.22e9 seconds.
  if (!(seconds > 0) || seconds > 9.0e9) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

// Writes the full list each time, creating the folder if needed. Failures are logged and returned
// as false, never thrown, and the list in memory keeps its changes.
bool AccountStore::save() {
  try {
    std::filesystem::create_directories(file_.parent_path());
    Json list = Json::array();
    for (const auto& a : accounts_) list.push_back(a.toJson());
    const auto before = writeOwnFile(file_, kOwnAccountsFile, decodeAccounts, dumpPretty(list) + "\n", reading());
    if (before.wasSetAside()) qCWarning(Log::app()).noquote() << QString::fromStdString(before.note());
    return true;
  } catch (const std::exception& e) {
    qCCritical(Log::app()).noquote() << "Saving accounts failed:" << QString::fromStdString(printable(e.what()));
    return false;
  }
}

void AccountStore::changed() {
  if (onChange) onChange();
}

// The stored value without spaces and tabs at its ends, else the built-in one, else nothing. A
// value of blanks alone counts as not set. For "  abc ", first is 2 and last is 4, so three
// characters from 2 give "abc".
std::optional<std::string> publishingSetting(const Settings& settings, std::string_view key, std::string_view builtIn) {
  const std::string stored = settings.text(key, "");
  const auto first = stored.find_first_not_of(" \t");
  if (first != std::string::npos) {
    const auto last = stored.find_last_not_of(" \t");
    return stored.substr(first, last - first + 1);
  }
  if (!builtIn.empty()) return std::string(builtIn);
  return std::nullopt;
}

namespace {
std::string trimmedBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

// Moves a plain copy of the secret from the settings to the keyring. The settings entry is removed
// only once the keyring holds a secret or when the entry is empty, so a refusal loses nothing and
// the next call tries again. True means no plain copy remains.
bool moveGoogleClientSecret(Settings& settings, SecretStore& secrets) {
  const auto key = publishing_settings::googleClientSecret;
  if (!settings.contains(key)) return true;
  const std::string plain = settings.text(key, "");
  // A secret already in the keyring wins over an older plain copy.
  if (!plain.empty() && !secrets.string(key) && !secrets.set(plain, key)) {
    qCWarning(Log::app()) << "The keyring refused the Google client secret; it stays in the settings for now";
    return false;
  }
  settings.remove(key);
  return true;
}

// The move runs before the lookup so that a secret just transferred is found at once. A null store
// skips both, and a stored secret of blanks alone falls through to the built-in one.
std::optional<std::string> googleClientSecret(Settings& settings, SecretStore* secrets) {
  if (secrets != nullptr) {
    moveGoogleClientSecret(settings, *secrets);
    if (const auto stored = secrets->string(publishing_settings::googleClientSecret)) {
      std::string trimmed = trimmedBlanks(*stored);
      if (!trimmed.empty()) return trimmed;
    }
  }
  if (!publishing_settings::builtInGoogleClientSecret.empty())
    return std::string(publishing_settings::builtInGoogleClientSecret);
  return std::nullopt;
}

// A stored address replaces the real one. Its trailing slashes are cut, so "host/api//" becomes
// "host/api", and one made only of slashes ends up empty and gives the real address, which is
// returned unaltered.
std::string publishingEndpoint(const Settings& settings, std::string_view name, std::string_view realAddress) {
  std::string stored = settings.text(std::string(publishing_settings::endpointPrefix) + std::string(name), "");
  while (!stored.empty() && stored.back() == '/') stored.pop_back();
  return stored.empty() ? std::string(realAddress) : stored;
}

}  // namespace brevanto
