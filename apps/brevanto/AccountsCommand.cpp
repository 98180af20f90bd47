// brevanto accounts list | connect PLATFORM | remove ID | meta-app ID: the connected
// social accounts. connect signs in in the browser (YouTube, X, Mastodon), in Meta's
// sign-in window (Facebook Pages and their Instagram accounts), or with an app
// password (Bluesky) or a personal token (Vimeo) read from standard input without
// echo, and keeps the account's tokens in the keyring. brevanto publish FILE
// --account ID [...]: publishes a finished video on one account now (or, where the
// platform holds posts for later, at --at), printing progress and then the post's
// address or the one sentence that says what went wrong.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include <termios.h>
#include <unistd.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include "CommandLineTools.h"
#include "Commands.h"
#include "app/Folders.h"
#include "assistant/server/RelayClient.h"
#include "assistant/server/RelayMedia.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "publishing/Loopback.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "publishing/PostStore.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialProvider.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto::cli {

namespace {

// Shown whenever the arguments fit none of the forms accountsCommand accepts, so a new subcommand
// needs its form added here as well as there.
constexpr const char* kAccountsUsage =
    "Usage: brevanto accounts list | connect youtube|x|meta|vimeo | connect bluesky --handle H | connect mastodon "
    "--server HOST | remove ID | meta-app ID | relay on|off";
constexpr const char* kProgramKeepsPosts =
    "Brevanto or brevanto serve is running and keeps the posts; publish from Brevanto's Posts window, or ask it "
    "through its agent server (brevanto agents).";
constexpr const char* kPublishUsage =
    "Usage: brevanto publish FILE --account ID [--title T] [--text T] [--tag T]... [--privacy P] [--at TIME] "
    "[--thumbnail F] [--captions LANG=FILE]...";

// The switch has no default, so a compiler can warn when a new health value is left out; the
// return after it covers a value outside the enum.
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

// The word `brevanto accounts connect` takes for the platform.
std::string connectWord(SocialPlatform platform) {
  // Both platforms are reached through one Meta sign-in, so advice to reconnect an Instagram
  // account reads "connect meta". Every other platform is named by its raw value.
  if (platform == SocialPlatform::facebook || platform == SocialPlatform::instagram) return "meta";
  return std::string(rawValue(platform));
}

int list(AccountStore& accounts) {
  if (accounts.accounts().empty()) {
    std::printf(
        "No accounts connected. Connect one with brevanto accounts connect youtube, x, bluesky, mastodon, meta or "
        "vimeo.\n");
    return 0;
  }
  for (const auto& a : accounts.accounts())
    std::printf("%s  %s  %s (%s)  %s\n", a.id.c_str(), std::string(displayName(a.platform)).c_str(),
                printable(a.name, 80).c_str(), printable(a.handle, 80).c_str(), healthWord(a.health).c_str());
  return 0;
}

// One line from standard input, not shown as it is typed when it comes from a terminal.
std::optional<std::string> readSecretLine(const char* prompt) {
  // Echo is turned off and the prompt printed only on a terminal; piped input is read by the same
  // loop with neither.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios before{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &before) == 0) {
    // The change is made to a copy, so that the settings found at the start can be put back after
    // the line is read.
    termios quiet = before;
    // Only ECHO is cleared. Line mode stays on, so backspace still works, and TCSAFLUSH drops
    // whatever was typed before the prompt.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // The prompt goes to standard error, which keeps it out of a redirected standard output.
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
  }
  std::string line;
  bool got = false;
  // The character is held as an int because EOF lies outside the range of a byte; in a char, byte
  // 0xFF could be taken for the end of input.
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    got = true;
    if (c == '\n') break;
    line += char(c);
  }
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::fprintf(stderr, "\n");
  }
  // A line piped with CRLF endings arrives as "abc\r" once the newline is dropped; the carriage
  // return would otherwise become part of the secret.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An empty line and an immediate end of input both count as no secret, so callers have one case
  // to refuse.
  if (!got || line.empty()) return std::nullopt;
  return line;
}

// Keeps a finished sign-in and prints it from the record that upsert hands back, since that record
// carries the account id the other commands take. False means nothing was kept, and the caller
// reports it.
bool stored(AccountStore& accounts, Settings& settings, const ConnectResult& connected) {
  const auto kept = accounts.upsert(connected.account, connected.credential);
  settings.sync();
  if (!kept) return false;
  std::printf("Connected %s: %s (%s), account %s.\n", std::string(displayName(kept->platform)).c_str(),
              printable(kept->name, 80).c_str(), printable(kept->handle, 80).c_str(), kept->id.c_str());
  return true;
}

// The desktop's browser, telling the person how long the sign-in waits once the
// sign-in page is open: a sign-in refused before it (no client ID) says so at once.
class AnnouncingBrowser final : public BrowserOpener {
 public:
  // The wait is announced only after the browser has opened. The flush matters because the command
  // then sits waiting, and piped output would stay in the buffer until the end.
  bool open(const QUrl& address) override {
    if (!desktop_.open(address)) return false;
    std::printf("Sign in in your browser; Brevanto waits up to 5 minutes.\n");
    std::fflush(stdout);
    return true;
  }

 private:
  DesktopBrowserOpener desktop_;
};

constexpr const char* kKeyringRefused =
    "The keyring refused to keep the sign-in, so the account isn't connected. Unlock the keyring and connect again.";

// Checks the word and its options, gathers what the platform needs typed, then signs in. Meta goes
// its own way through the scheduler because one sign-in can yield several accounts; the others
// yield one, which goes through stored. args[1] must exist, which accountsCommand ensures.
int connectAccount(AccountStore& accounts, Settings& settings, const std::vector<std::string>& args) {
  const std::string& word = args[1];
  const auto option = [&args](const char* name) -> std::optional<std::string> {
    // Starts after "connect" and the platform word, and stops one short of the end, so a name in
    // last place has no value and gives nullopt.
    for (std::size_t i = 2; i + 1 < args.size(); ++i)
      if (args[i] == name) return args[i + 1];
    return std::nullopt;
  };
  // "meta" is this command's word and not a platform, so it is looked up as Facebook. Instagram is
  // turned away below because it is connected through meta.
  const auto platform = socialPlatform(word == "meta" ? "facebook" : word);
  const bool known = platform && *platform != SocialPlatform::tiktok && *platform != SocialPlatform::threads &&
                     *platform != SocialPlatform::linkedin && *platform != SocialPlatform::instagram;
  if (!known) return fail("brevanto accounts connect takes youtube, x, bluesky, mastodon, meta or vimeo.");
  // The count includes "connect" itself: connect, bluesky, --handle, H makes 4, while connect, x
  // makes 2. Matching it exactly refuses stray arguments.
  const std::size_t wanted = word == "bluesky" || word == "mastodon" ? 4 : 2;
  if (args.size() != wanted || (word == "bluesky" && !option("--handle")) ||
      (word == "mastodon" && !option("--server")))
    return fail(kAccountsUsage);
  // Declared before the context that works through it, and kept in this function, so it outlasts
  // the sign-in.
  AnnouncingBrowser browser;
  PublishingContext context{settings, browser};
  context.secrets = &SecretStore::shared();
  std::optional<ConnectResult> connected;
  std::optional<std::string> failure;
  std::map<std::string, std::string> values;
  if (word == "mastodon") values["server"] = *option("--server");
  if (word == "bluesky") {
    const auto password =
        readSecretLine("App password (from Bluesky's Settings \u203A Privacy and security \u203A App passwords): ");
    if (!password) return fail("brevanto accounts connect bluesky reads the app password from standard input.");
    // The handle can be dereferenced here because a Bluesky command without --handle has already
    // been refused.
    values = {{"handle", *option("--handle")}, {"app_password", *password}};
  } else if (word == "vimeo") {
    const auto token = readSecretLine("Vimeo personal access token: ");
    if (!token) return fail("brevanto accounts connect vimeo reads the access token from standard input.");
    values["token"] = *token;
  }
  if (word != "meta") {
    // The lambda captures nothing. Parameters are kept in the coroutine's own frame, while
    // captures would live in the temporary lambda object. The reference parameter points at a
    // local that outlives the wait.
    failure = failureOf([](PublishingContext given, SocialPlatform chosen, std::map<std::string, std::string> typed,
                           std::optional<ConnectResult>& out) -> QCoro::Task<void> {
      // This is a different overload, chosen by its arguments, and not a recursive call. The
      // result leaves through the reference because failureOf hands back only the failure
      // sentence.
      out = co_await connectAccount(std::move(given), chosen, std::move(typed));
    }(context, *platform, std::move(values), connected));
  } else {
    std::printf("Sign in to Facebook in the window that opens.\n");
    std::fflush(stdout);
    PostStore posts(applicationSupportFolder(), {}, false);  // the program may be uploading some of them
    // connectMeta hands back accounts that already have their ids, so this branch prints them
    // without going through stored.
    PostScheduler scheduler(posts, accounts);
    std::vector<SocialAccount> added;
    failure =
        failureOf([](PostScheduler& s, PublishingContext c, std::vector<SocialAccount>& out) -> QCoro::Task<void> {
          out = co_await s.connectMeta(std::move(c));
        }(scheduler, context, added));
    // Runs before the failure check, so settings changed during a sign-in that failed are written
    // too.
    settings.sync();
    if (failure) return fail(*failure);
    for (const auto& a : added)
      std::printf("Connected %s: %s (%s), account %s.\n", std::string(displayName(a.platform)).c_str(),
                  printable(a.name, 80).c_str(), printable(a.handle, 80).c_str(), a.id.c_str());
    return 0;
  }
  if (failure) return fail(*failure);
  // connected holds a value here: it is filled when the sign-in completes, and a failure has
  // returned on the line above.
  if (!stored(accounts, settings, *connected)) return fail(kKeyringRefused);
  return 0;
}

// The person's own Meta app: its id in the settings, its secret (read from standard
// input) in the keyring.
int metaApp(Settings& settings, const std::string& id) {
  const std::string trimmed(trimWhitespace(id));
  // The empty case needs its own test, because find_first_not_of finds nothing wrong in an empty
  // string. "12a4" gives position 2 and is refused.
  if (trimmed.empty() || trimmed.find_first_not_of("0123456789") != std::string::npos)
    return fail("brevanto accounts meta-app takes your Meta app's id, a number like 1234567890.");
  const auto secret = readSecretLine("Meta app secret: ");
  if (!secret) return fail("brevanto accounts meta-app reads the app secret from standard input.");
  // The secret is kept before the id is set, so a keyring that refuses leaves the settings as they
  // were.
  if (!SecretStore::shared().set(std::string(trimWhitespace(*secret)), MetaLogin::kAppSecretKey))
    return fail("The keyring refused to keep the app secret; unlock it and try again.");
  settings.set(publishing_settings::metaAppID, QString::fromStdString(trimmed));
  settings.sync();
  std::printf("Saved your Meta app %s; connect Facebook and Instagram with brevanto accounts connect meta.\n",
              trimmed.c_str());
  return 0;
}

// Whether scheduled posts may go to the person's relay, and what that needs yet.
int relayScheduling(Settings& settings, bool on) {
  // The choice is saved even when no relay is ready; the checks further down only tell the person
  // what is still lacking.
  settings.set(PostScheduler::kCloudSchedulerKey, on);
  settings.sync();
  if (!on) {
    std::printf("Scheduled posts now go out from this computer only.\n");
    return 0;
  }
  std::printf("Scheduled Bluesky, X and Instagram posts due more than two minutes ahead now go to your relay.\n");
  if (!RelayMedia(settings, SecretStore::shared()).endpoint())
    std::printf("No relay is set up yet (brevanto relay setup); until then they go out from this computer.\n");
  else if (!settings.boolean(RelayClient::kMediaKey, false))
    std::printf("Your relay has no media store, so they go out from this computer; set it up again with one.\n");
  return 0;
}

// args starts at the subcommand. Each form is matched by word and count, and whatever matches none
// ends at the usage line. The settings are created before the store that is given them, so they
// are destroyed after it.
int accountsCommand(const std::vector<std::string>& args) {
  if (args.empty()) return fail(kAccountsUsage);
  auto settings = Settings::standard();
  AccountStore accounts(applicationSupportFolder(), *settings, SecretStore::shared());
  if (args[0] == "list" && args.size() == 1) return list(accounts);
  // Only a minimum is tested here, since the exact count depends on the platform and
  // connectAccount checks it.
  if (args[0] == "connect" && args.size() >= 2) return connectAccount(accounts, *settings, args);
  if (args[0] == "meta-app" && args.size() == 2) return metaApp(*settings, args[1]);
  if (args[0] == "relay" && args.size() == 2 && (args[1] == "on" || args[1] == "off"))
    return relayScheduling(*settings, args[1] == "on");
  if (args[0] == "remove" && args.size() == 2) {
    // Looked up before the removal because the messages afterwards need its platform, handle and
    // id.
    const auto account = accounts.account(args[1]);
    if (!account) return fail("No connected account has the id " + printable(args[1], 80) + ".");
    const bool deleted = accounts.remove(args[1]);
    settings->sync();
    std::printf("Removed %s (%s).\n", std::string(displayName(account->platform)).c_str(),
                printable(account->handle, 80).c_str());
    // A sign-in left in the keyring is reported, but the command still ends with 0 because the
    // account itself is gone from the list.
    if (!deleted)
      std::printf("The keyring refused to delete its sign-in; remove \"social.%s\" there yourself.\n",
                  account->id.c_str());
    return 0;
  }
  return fail(kAccountsUsage);
}

// The post as the arguments give it: the file, the account and what goes with them;
// a failure's exit code when they are wrong.
std::optional<int> readPost(const std::vector<std::string>& args, SocialPost& post) {
  // Kept as text until all arguments are read, then parsed once. Without --at the post has no
  // scheduled time, which means publish now.
  std::optional<std::string> at;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--account" || a == "--title" || a == "--text" || a == "--tag" || a == "--privacy" ||
                            a == "--at" || a == "--thumbnail" || a == "--captions";
    if (takesValue) {
      if (i + 1 >= args.size()) return fail(kPublishUsage);
      // The value is taken as it stands, even if it begins with "--", and skipped by the loop.
      // Repeated tags add up, while a repeated --title or --at keeps the last one.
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
        // Splits at the first "=", so the file name may contain more of them. "de=talk.de.srt"
        // gives eq 2, language "de" and file "talk.de.srt"; "=a.srt" and "de=" are refused.
        const auto eq = v.find('=');
        if (eq == 0 || eq == std::string::npos || eq + 1 == v.size())
          return fail("--captions takes a language code and a subtitle file: --captions de=talk.de.srt");
        post.captions[v.substr(0, eq)] = v.substr(eq + 1);
      }
    } else if (post.mediaPath.empty() && !a.starts_with("--")) {
      // The first bare word is the video. A second one finds mediaPath filled and falls through to
      // the usage line.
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
  return std::nullopt;
}

// The post made the person's own for its account: refused when the account is not
// connected, needs connecting again, has no sign-in in the keyring or no publisher here.
std::optional<int> readyForAccount(const AccountStore& accounts, SocialPost& post) {
  // Fills in what the arguments can't give and returns a value only on refusal.
  const auto account = accounts.account(post.accountID);
  if (!account)
    return fail("No connected account has the id " + printable(post.accountID, 80) +
                ". brevanto accounts list shows them.");
  if (account->health == SocialAccount::Health::reconnect)
    return fail(std::string(displayName(account->platform)) +
                " needs you to connect this account again: brevanto accounts connect " +
                connectWord(account->platform) + ".");
  post.platform = account->platform;
  // This fresh id is how the later steps find the post again, both in the store and among the
  // scheduler's running posts.
  post.id = upperUUID();
  post.createdAt = std::chrono::system_clock::now();
  post.createdBy = "you";
  post.approved = true;
  post.status = SocialPost::Status::scheduled;
  const auto lookup = accounts.credentialLookup(account->id);
  // A keyring that can't be read is kept apart from a missing sign-in: the first needs unlocking,
  // the second a new connection.
  if (lookup.state == CredentialLookup::State::unavailable)
    return fail("The keyring can't be read; unlock it and try again.");
  if (!lookup.credential)
    return fail("This account's sign-in isn't in the keyring; connect it again with brevanto accounts connect " +
                connectWord(account->platform) + ".");
  if (!PostScheduler::hasProvider(post.platform))
    return fail(std::string(displayName(post.platform)) + " publishing isn't available here yet.");
  return std::nullopt;
}

// Runs the event loop while the scheduler publishes the post, printing each new whole percent.
void waitWhilePublishing(const PostScheduler& scheduler, const PostStore& posts, const std::string& id) {
  // Starts below any real percentage so that 0% is printed as well.
  int shown = -1;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // Looked up again on each tick, so no pointer into the store is held while publishing changes
    // it.
    const SocialPost* now = posts.post(id);
    if (now && now->progress) {
      // Rounds down after clamping: 0.456 prints 45 and 0.999 prints 99, so 100 appears only when
      // progress reaches 1.
      const int percent = int(std::floor(std::clamp(*now->progress, 0.0, 1.0) * 100));
      if (percent != shown) {
        shown = percent;
        std::printf("Publishing: %d%%\n", percent);
        std::fflush(stdout);
      }
    }
    // Tested after the progress, so the last percentage is printed before the loop ends.
    if (!scheduler.running().contains(id)) loop.quit();
  });
  poll.start(20);
  // A post that has already finished skips the loop; nothing else ends the wait but the scheduler
  // letting go of the id.
  if (scheduler.running().contains(id)) loop.exec();
}

// Where the post ended: scheduled for later, live at its address, or why it failed.
int publishedResult(const PostStore& posts, const SocialPost& post) {
  // Reads the stored record, because the caller's post is still as it was submitted and doesn't
  // show the outcome.
  const SocialPost* result = posts.post(post.id);
  if (!result || result->status != SocialPost::Status::live) {
    if (result && result->status == SocialPost::Status::scheduled && result->scheduledAt) {
      std::printf("Scheduled for %s; Brevanto publishes it then while it runs.\n",
                  isoDateTime(*result->scheduledAt).c_str());
      return 0;
    }
    // Covers a post that is missing from the store as well as one that failed without a sentence
    // of its own.
    return fail(result && result->error ? *result->error : std::string("The post didn't go out."));
  }
  if (result->goesLiveAt) std::printf("It goes public at %s.\n", isoDateTime(*result->goesLiveAt).c_str());
  if (result->url)
    std::printf("%s\n", printable(*result->url).c_str());
  else
    std::printf("Posted (%s).\n", printable(result->remoteID.value_or(post.id), 80).c_str());
  return 0;
}

// Reads the arguments, checks the account, submits the post and waits if it started publishing.
// The settings and browser are declared before the scheduler because its provider function holds
// references to them, so they must be destroyed after it.
int publishCommand(const std::vector<std::string>& args) {
  SocialPost post;
  if (const auto failed = readPost(args, post)) return *failed;
  auto settings = Settings::standard();
  AccountStore accounts(applicationSupportFolder(), *settings, SecretStore::shared());
  if (const auto failed = readyForAccount(accounts, post)) return *failed;

  // The post goes through the scheduler as the application's would: it is checked,
  // stored in posts.json and, when due, published from here at once; a post for
  // later waits there for the application's scheduler.
  PostStore posts(applicationSupportFolder(), PostStore::Clock{}, false);
  // Comes before submit, so a refused command adds nothing to the posts another process is looking
  // after.
  if (PostScheduler::anotherProcessSchedules(posts)) return fail(kProgramKeepsPosts);
  DesktopBrowserOpener browser;
  PostScheduler::Environment environment;
  environment.provider = [&settings, &browser](SocialPlatform platform) {
    return providerFor(platform,
                       PublishingContext{*settings, browser, realSleeper(), realClock(), &SecretStore::shared()});
  };
  PostScheduler scheduler(posts, accounts, std::move(environment));
  // An empty list means the post was accepted; otherwise each entry is a sentence, and they are
  // joined with spaces into one message.
  const std::vector<std::string> problems = scheduler.submit(post);
  settings->sync();
  if (!problems.empty()) {
    std::string all;
    for (const auto& p : problems) all += (all.empty() ? "" : " ") + p;
    return fail(all);
  }
  // Not running can mean held for later or already over. Only the first is answered here; the
  // second passes straight through the wait and is reported by publishedResult.
  if (!scheduler.running().contains(post.id)) {
    const SocialPost* held = posts.post(post.id);
    if (held && held->status == SocialPost::Status::scheduled && held->scheduledAt) {
      std::printf("Scheduled for %s; Brevanto publishes it then while it runs.\n",
                  isoDateTime(*held->scheduledAt).c_str());
      return 0;
    }
  }
  waitWhilePublishing(scheduler, posts, post.id);
  settings->sync();
  return publishedResult(posts, post);
}

}  // namespace

// Both commands go through makeApplication because their sign-ins and waits use Qt's event loop
// and timers, which need an application object.
int accounts(const std::vector<std::string>& args) { return makeApplication(accountsCommand, args); }
int publish(const std::vector<std::string>& args) { return makeApplication(publishCommand, args); }

}  // namespace brevanto::cli
