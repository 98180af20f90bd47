#pragma once
// Thread: any. Calls wait for the keyring (at most its time-out); one lock guards
// the cache and is never held while the keyring is asked.
//
// API keys, tokens and passcodes live in the desktop's keyring, one item per key
// name, never in settings or files. The store keeps a process-wide cache so the
// callers that ask on every request do not go to the keyring each time: a key's
// entry is its text or the knowledge that there is none. The keyring tells of every
// item another program saves or removes (`brevanto ... key` while the program runs):
// the cache is then emptied, so a new key is used and a removed one is no longer
// sent. A keyring that cannot be read is reported as such and never cached,
// so it is not taken for "no key here". Without a keyring service, keys are kept
// in memory for the run, with a notice.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "config/SecretBackend.h"
#include "config/Settings.h"
#include "log/ApplicationId.h"

namespace brevanto {

// The keys kept in the store; their owners set and use them.
namespace secret_keys {
inline constexpr std::string_view agentServerLocalToken = "agentServer.localToken";
inline constexpr std::string_view agentServerRemoteToken = "agentServer.remoteToken";
inline constexpr std::string_view relayKey = "relay.key";
inline constexpr std::string_view cloudflareApiToken = "cloudflare.apiToken";
inline constexpr std::string_view cloudflareApiTokenAccountId = "cloudflare.apiToken.accountId";
inline constexpr std::string_view cloudflareOauthAccountId = "cloudflare.oauth.accountId";
inline constexpr std::string_view cloudflareWorkersAiToken = "cloudflare.workersAI.token";
inline constexpr std::string_view varnexApiKey = "varnex.apiKey";
inline constexpr std::string_view elevenLabsApiKey = "voice.elevenLabs.apiKey";
inline constexpr std::string_view sarvamApiKey = "voice.sarvam.apiKey";
inline constexpr std::string_view runpodApiKey = "runpod.apiKey";          // adopted
inline constexpr std::string_view huggingFaceToken = "huggingface.token";  // adopted
inline constexpr std::string_view civitaiToken = "civitai.token";
inline constexpr std::string_view klipyApiKey = "klipy.apiKey";
inline constexpr std::string_view pexelsApiKey = "pexels.apiKey";
inline constexpr std::string_view lumastoApiKey = "lumasto.apiKey";
inline constexpr std::string_view thumbnailFalKey = "thumbnail.falKey";
inline constexpr std::string_view publishingMetaAppSecret = "publishing.metaAppSecret";
// Followed by a social account's id: the JSON of that account's credential.
inline constexpr std::string_view socialPrefix = "social.";
// Followed by a rented pod's id: the token its ComfyUI and status file want.
inline constexpr std::string_view runpodPodTokenPrefix = "runpod.podToken.";
}  // namespace secret_keys

class SecretStore {
 public:
  // The keyring items' service: the program's id, fixed (never read at run time).
  static constexpr std::string_view kService = kApplicationId;
  // Followed by a key name: set once the key's item was saved anew by this program.
  static constexpr std::string_view kAdoptedPrefix = "keychain.adopted.";
  static constexpr std::string_view kNoKeyringNotice = "No keyring service: keys are kept until the program quits";

  // The items a key names.
  struct Query {
    std::string service;
    std::string account;
    bool operator==(const Query&) const = default;
  };

  struct Lookup {
    enum class State { found, absent, unavailable };
    State state = State::unavailable;
    std::optional<std::string> value;  // with found
  };

  // `notice`: what the person is told about where keys are kept, if anything.
  SecretStore(std::unique_ptr<SecretBackend> backend, Settings& settings,
              std::optional<std::string> notice = std::nullopt);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // The program's store, made on first use: the keyring when a Secret Service
  // answers, else memory for the run with kNoKeyringNotice (logged once). Needs a
  // QCoreApplication.
  static SecretStore& shared();
  // A store of the keyring items of another service, made as shared() is (the
  // notice logged each time one is made without a keyring).
  static std::unique_ptr<SecretStore> open(std::string service, Settings& settings);

  static Query query(std::string_view key);

  // Asks the keyring, bypassing the cache.
  Lookup readItem(std::string_view key);
  // Through the cache; an unavailable keyring is reported, not cached.
  Lookup lookup(std::string_view key);
  // The key's text through the cache (an empty text as stored), or none when there
  // is none or the keyring cannot be read.
  std::optional<std::string> string(std::string_view key);

  // Stores the value (an absent or empty one deletes the item). True when the
  // keyring now holds exactly that; false when it refused, in which case the
  // item it held before stays and the key is read from the keyring again next time.
  bool set(const std::optional<std::string>& value, std::string_view key);

  // Saves the key's item anew, once per key (flagged in the settings); tried again
  // next time while the key has no value or the save fails.
  void adopt(std::string_view key);

  // Adopted, then read through the cache; none when absent or empty.
  std::optional<std::string> huggingFaceToken();

  // Set while keys are kept in memory only: show it where keys are entered.
  const std::optional<std::string>& notice() const { return notice_; }

 private:
  void remember(std::string_view key, std::optional<std::string> value);
  void forget(std::string_view key);
  // Another program changed the keyring: everything is read from it again.
  void changedElsewhere();

  std::unique_ptr<SecretBackend> backend_;
  Settings& settings_;
  std::optional<std::string> notice_;
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> cache_;
  // Counts the emptyings: a read that began before one does not fill the cache.
  std::uint64_t generation_ = 0;
};

// The Hugging Face page where the person makes an access token.
std::string_view huggingFaceTokensPage();

}  // namespace brevanto
