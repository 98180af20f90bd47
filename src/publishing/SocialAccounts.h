#pragma once
// Thread: main. The person's connected social accounts: which platform each is on,
// whose it is, whether it still works and whether its posts wait for approval. The
// descriptions live in accounts.json in the program's data folder, each account's
// tokens in the keyring under "social." and the account's id, one item an account.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JsonFwd.h"
#include "foundation/OwnFiles.h"

namespace brevanto {

class SecretStore;
class Settings;

enum class SocialPlatform { youtube, tiktok, instagram, facebook, threads, linkedin, x, bluesky, mastodon, vimeo };

inline constexpr SocialPlatform kAllSocialPlatforms[] = {
    SocialPlatform::youtube,  SocialPlatform::tiktok,   SocialPlatform::instagram, SocialPlatform::facebook,
    SocialPlatform::threads,  SocialPlatform::linkedin, SocialPlatform::x,         SocialPlatform::bluesky,
    SocialPlatform::mastodon, SocialPlatform::vimeo};

std::string_view rawValue(SocialPlatform platform);
std::string_view displayName(SocialPlatform platform);
// The symbol that stands for the platform wherever posts and accounts are shown.
std::string_view symbolName(SocialPlatform platform);
// Exactly the ten raw values, letter case included.
std::optional<SocialPlatform> socialPlatform(std::string_view raw);

struct SocialAccount {
  enum class Health { active, expiring, reconnect };

  std::string id;  // a UUID, made when the account is first connected
  SocialPlatform platform = SocialPlatform::youtube;
  std::string handle;
  std::string name;
  std::optional<std::string> avatarURL;
  std::optional<std::string> remoteID;  // the platform's own id (channel, user)
  Health health = Health::active;
  std::chrono::system_clock::time_point connectedAt;
  bool requiresApproval = false;

  bool operator==(const SocialAccount&) const = default;

  // Throws DecodingError on a missing key or an unknown platform or health.
  static SocialAccount fromJson(const Json& j);
  Json toJson() const;
};

std::string_view rawValue(SocialAccount::Health health);

struct SocialCredential {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::optional<std::chrono::system_clock::time_point> expiresAt;
  std::map<std::string, std::string> extra;  // provider-specific values

  bool operator==(const SocialCredential&) const = default;

  // Compact JSON: "accessToken", "refreshToken" and "expiresAt" when present,
  // "extra" always.
  std::string encoded() const;
  // None unless the text is JSON with "accessToken" and "extra".
  static std::optional<SocialCredential> decoded(std::string_view text);
};

struct ConnectResult {
  SocialAccount account;
  SocialCredential credential;
};

// What reading a stored credential found.
struct CredentialLookup {
  enum class State { found, absent, unavailable };  // unavailable: the keyring could not be read
  State state = State::absent;
  std::optional<SocialCredential> credential;  // with found
};

class AccountStore {
 public:
  // The settings key of an account's credential save time (seconds since 1970).
  static constexpr std::string_view kCredentialAtPrefix = "social.credentialAt.";
  static constexpr std::string_view kFileName = "accounts.json";
  // What a sign-in that the keyring refused to keep comes to.
  static constexpr std::string_view kSignInNotKept =
      "The system keyring didn't take the sign-in, so the account isn't connected.";

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `folder`: the program's data folder; accounts.json lies directly in it. Loads
  // the file: a missing one gives no accounts; one that cannot be read or decoded
  // too, and it is set aside at once ("accounts-unreadable-<unix seconds>.json",
  // foundation/OwnFiles.h), so no save replaces it.
  AccountStore(std::filesystem::path folder, Settings& settings, SecretStore& secrets, Clock clock = {});

  const std::vector<SocialAccount>& accounts() const { return accounts_; }
  const std::filesystem::path& fileURL() const { return file_; }
  // Called after every change of the list.
  std::function<void()> onChange;

  std::optional<SocialAccount> account(std::string_view id) const;
  // The first account on the platform that need not be connected again, with its
  // stored credential; none when there is none, or its credential isn't stored.
  // What the creator brain reads the channel's results with.
  std::optional<ConnectResult> usableAccount(SocialPlatform platform) const;

  // Adds the account, or replaces the one with the same platform and remote id
  // (taking over its id and its approval setting; the account moves to the end),
  // stores the credential and saves the list. Returns the account as stored, or
  // none when the keyring refused the credential: the list is then unchanged and an
  // account reconnected keeps the credential it had.
  std::optional<SocialAccount> upsert(SocialAccount account, const SocialCredential& credential);
  void markNeedsReconnect(std::string_view accountID);
  void setRequiresApproval(bool needsApproval, std::string_view accountID);
  // Removes every account with the id, deletes its credential and save time, and
  // saves the list (also when nothing matched). False when the keyring refused to
  // delete the credential (the account is removed all the same).
  bool remove(std::string_view accountID);

  CredentialLookup credentialLookup(std::string_view accountID) const;
  // The stored credential; none when absent, unreadable or not decodable.
  std::optional<SocialCredential> credential(std::string_view accountID) const;
  // Stores the credential in place and, only when the keyring took it, its save
  // time. False when refused: the credential stored before stays, and so does its time.
  bool saveCredential(const SocialCredential& credential, std::string_view accountID,
                      std::chrono::system_clock::time_point savedAt);
  std::optional<std::chrono::system_clock::time_point> credentialSavedAt(std::string_view accountID) const;

  // Writes accounts.json; false (with a line in the log) when it could not be written.
  bool save();

  static std::string credentialKey(std::string_view accountID);

 private:
  void changed();
  // How accounts.json is read and written: files set aside are named by the clock.
  OwnFileReading reading() const;

  std::filesystem::path file_;
  Settings& settings_;
  SecretStore& secrets_;
  Clock clock_;
  std::vector<SocialAccount> accounts_;
};

// The person's setting (spaces and tabs trimmed) when not empty; else the built-in
// value when not empty; else none.
std::optional<std::string> publishingSetting(const Settings& settings, std::string_view key, std::string_view builtIn);

// The Google client's secret: from the keyring ("publishing.googleClientSecret",
// spaces and tabs trimmed) when it holds one, else the built-in value; none when
// neither. A secret left in the plain settings by an earlier version is moved to
// the keyring first (and deleted from the settings once the keyring took it).
std::optional<std::string> googleClientSecret(Settings& settings, SecretStore* secrets);
// That move on its own: true when nothing is left in the plain settings.
bool moveGoogleClientSecret(Settings& settings, SecretStore& secrets);

// The publishing settings keys and their built-in values (empty: the person adds
// their own client in Settings › Accounts).
namespace publishing_settings {
inline constexpr std::string_view googleClientID = "publishing.googleClientID";
// A keyring item, not a setting (only an earlier version kept it in the settings).
inline constexpr std::string_view googleClientSecret = "publishing.googleClientSecret";
inline constexpr std::string_view xClientID = "publishing.xClientID";
inline constexpr std::string_view metaAppID = "publishing.metaAppID";
inline constexpr std::string_view builtInGoogleClientID = "";
inline constexpr std::string_view builtInGoogleClientSecret = "";
inline constexpr std::string_view builtInXClientID = "";
// Followed by an endpoint's name: the base address of that platform service.
inline constexpr std::string_view endpointPrefix = "publishing.endpoint.";
}  // namespace publishing_settings

// The address of a platform service: the setting "publishing.endpoint.<name>" when
// set, else the service's real address.
std::string publishingEndpoint(const Settings& settings, std::string_view name, std::string_view realAddress);

}  // namespace brevanto
