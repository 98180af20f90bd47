// brevanto accounts list | connect youtube|x | remove ID: the connected social
// accounts. connect signs in in the browser and keeps the account's tokens in the
// keyring. brevanto publish FILE --account ID [...]: publishes a finished video on
// one account now (or, on YouTube, at --at), printing progress and then the post's
// address or the one sentence that says what went wrong.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include <QCoro/QCoroTask>

#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/Loopback.h"
#include "publishing/PostRules.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialProvider.h"

namespace brevanto::cli {

namespace {

constexpr const char* kAccountsUsage = "Usage: brevanto accounts list | connect youtube|x | remove ID";
constexpr const char* kPublishUsage =
    "Usage: brevanto publish FILE --account ID [--title T] [--text T] [--tag T]... [--privacy P] [--at TIME] "
    "[--thumbnail F] [--captions LANG=FILE]...";

std::string healthWord(SocialAccount::Health h) {
  switch (h) {
    case SocialAccount::Health::active:
      return "active";
    case SocialAccount::Health::expiring:
      return "expiring soon";
    case SocialAccount::Health::reconnect:
      return "connect again";
  }
  return "active";
}

int list(AccountStore& accounts) {
  if (accounts.accounts().empty()) {
    std::printf("No accounts connected. Connect one with brevanto accounts connect youtube or x.\n");
    return 0;
  }
  for (const auto& a : accounts.accounts())
    std::printf("%s  %s  %s (%s)  %s\n", a.id.c_str(), std::string(displayName(a.platform)).c_str(),
                printable(a.name, 80).c_str(), printable(a.handle, 80).c_str(), healthWord(a.health).c_str());
  return 0;
}

int connectAccount(AccountStore& accounts, Settings& settings, const std::string& word) {
  const auto platform = socialPlatform(word);
  if (!platform || (*platform != SocialPlatform::youtube && *platform != SocialPlatform::x))
    return fail("brevanto accounts connect takes youtube or x.");
  DesktopBrowserOpener browser;
  auto provider = providerFor(*platform, PublishingContext{settings, browser});
  std::printf("Sign in in your browser; Brevanto waits up to 5 minutes.\n");
  std::fflush(stdout);
  std::optional<ConnectResult> connected;
  const auto failure = failureOf([](SocialProvider& p, std::optional<ConnectResult>& out) -> QCoro::Task<void> {
    out = co_await p.connect();
  }(*provider, connected));
  if (failure) return fail(*failure);
  const auto stored = accounts.upsert(connected->account, connected->credential);
  settings.sync();
  if (!stored)
    return fail(
        "The keyring refused to keep the sign-in, so the account isn't connected. Unlock the keyring and "
        "connect again.");
  std::printf("Connected %s: %s (%s), account %s.\n", std::string(displayName(stored->platform)).c_str(),
              printable(stored->name, 80).c_str(), printable(stored->handle, 80).c_str(), stored->id.c_str());
  return 0;
}

int accountsCommand(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kAccountsUsage);
  auto settings = Settings::standard();
  AccountStore accounts(applicationSupportFolder(), *settings, SecretStore::shared());
  if (args[0] == "list" && args.size() == 1) return list(accounts);
  if (args[0] == "connect" && args.size() == 2) return connectAccount(accounts, *settings, args[1]);
  if (args[0] == "remove" && args.size() == 2) {
    const auto account = accounts.account(args[1]);
    if (!account) return fail("No connected account has the id " + printable(args[1], 80) + ".");
    const bool deleted = accounts.remove(args[1]);
    settings->sync();
    std::printf("Removed %s (%s).\n", std::string(displayName(account->platform)).c_str(),
                printable(account->handle, 80).c_str());
    if (!deleted)
      std::printf("The keyring refused to delete its sign-in; remove \"social.%s\" there yourself.\n",
                  account->id.c_str());
    return 0;
  }
  return fail(kAccountsUsage);
}

int publishCommand(const std::vector<std::string>& args) {
  SocialPost post;
  std::optional<std::string> at;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--account" || a == "--title" || a == "--text" || a == "--tag" || a == "--privacy" ||
                            a == "--at" || a == "--thumbnail" || a == "--captions";
    if (takesValue) {
      if (i + 1 >= args.size()) return fail(kPublishUsage);
      const std::string& v = args[++i];
      if (a == "--account")
        post.accountID = v;
      else if (a == "--title")
        post.title = v;
      else if (a == "--text")
        post.text = v;
      else if (a == "--tag")
        post.hashtags.push_back(v);
      else if (a == "--privacy")
        post.privacy = v;
      else if (a == "--at")
        at = v;
      else if (a == "--thumbnail")
        post.thumbnailPath = v;
      else {
        const auto eq = v.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == v.size())
          return fail("--captions takes a language code and a subtitle file: --captions de=talk.de.srt");
        post.captions[v.substr(0, eq)] = v.substr(eq + 1);
      }
    } else if (post.mediaPath.empty() && !a.starts_with("--")) {
      post.mediaPath = a;
    } else {
      return fail(kPublishUsage);
    }
  }
  if (post.mediaPath.empty() || post.accountID.empty()) return fail(kPublishUsage);
  if (at) {
    post.scheduledAt = parseIsoDateTime(*at);
    if (!post.scheduledAt) return fail("--at takes a time like 2026-03-05T14:00:00Z.");
  }

  auto settings = Settings::standard();
  AccountStore accounts(applicationSupportFolder(), *settings, SecretStore::shared());
  const auto account = accounts.account(post.accountID);
  if (!account)
    return fail("No connected account has the id " + printable(post.accountID, 80) +
                ". brevanto accounts list shows them.");
  if (account->health == SocialAccount::Health::reconnect)
    return fail(std::string(displayName(account->platform)) +
                " needs you to connect this account again: brevanto accounts connect " +
                std::string(rawValue(account->platform)) + ".");
  post.platform = account->platform;
  post.id = upperUUID();
  if (post.platform == SocialPlatform::x && post.scheduledAt && *post.scheduledAt > std::chrono::system_clock::now())
    return fail("X can't hold a post for later; publish it at the time, or leave out --at.");

  std::optional<double> seconds;
  try {
    seconds = probeUploadFile(post.mediaPath).duration;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const auto problems = PostRules::problems(post, seconds);
  if (!problems.empty()) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : " ") + p;
    return fail(all);
  }
  const auto lookup = accounts.credentialLookup(account->id);
  if (lookup.state == CredentialLookup::State::unavailable)
    return fail("The keyring can't be read; unlock it and try again.");
  if (!lookup.credential)
    return fail("This account's sign-in isn't in the keyring; connect it again with brevanto accounts connect " +
                std::string(rawValue(account->platform)) + ".");

  DesktopBrowserOpener browser;
  auto provider = providerFor(post.platform, PublishingContext{*settings, browser});
  if (!provider) return fail(std::string(displayName(post.platform)) + " publishing isn't available here yet.");
  int shown = -1;
  const std::string id = account->id;
  SaveCredential save = [&accounts, &settings, id](SocialCredential renewed) -> QCoro::Task<void> {
    if (!accounts.saveCredential(renewed, id, std::chrono::system_clock::now()))
      std::printf("The keyring refused the renewed sign-in; the earlier one stays.\n");
    settings->sync();
    co_return;
  };
  ProgressCallback progress = [&shown](double fraction) -> QCoro::Task<void> {
    const int percent = int(std::floor(fraction * 100));
    if (percent != shown) {
      shown = percent;
      std::printf("Publishing: %d%%\n", percent);
      std::fflush(stdout);
    }
    co_return;
  };
  std::optional<PublishResult> result;
  std::optional<PublishError::Kind> kind;
  const auto failure = [](SocialProvider& p, SocialPost given, SocialCredential c, SaveCredential s,
                          ProgressCallback pr, std::optional<PublishResult>& out,
                          std::optional<PublishError::Kind>& failedAs) -> QCoro::Task<void> {
    try {
      out = co_await p.publish(std::move(given), std::move(c), std::move(s), std::move(pr));
    } catch (const PublishError& e) {
      failedAs = e.kind();
      throw;
    }
  };
  const auto failed = failureOf(failure(*provider, post, *lookup.credential, save, progress, result, kind));
  if (failed) {
    if (kind == PublishError::Kind::reconnect) {
      accounts.markNeedsReconnect(id);
      settings->sync();
    }
    return fail(*failed);
  }
  if (result->url)
    std::printf("%s\n", printable(*result->url).c_str());
  else
    std::printf("Posted (%s).\n", printable(result->remoteID, 80).c_str());
  if (result->goesLiveAt) std::printf("It goes public at %s.\n", isoDateTime(*result->goesLiveAt).c_str());
  if (result->note) std::printf("%s\n", printable(*result->note).c_str());
  return 0;
}

}  // namespace

int accounts(const std::vector<std::string>& args) { return makeApplication(accountsCommand, args); }
int publish(const std::vector<std::string>& args) { return makeApplication(publishCommand, args); }

}  // namespace brevanto::cli
