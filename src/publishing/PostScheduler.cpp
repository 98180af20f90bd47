#include "publishing/PostScheduler.h"

#include <cmath>

#include <QPointer>

#include "foundation/Formatting.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "publishing/PostRules.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialRequest.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto {

namespace {

// Why a platform without a provider here can't be posted to yet.
std::optional<std::string_view> closedBecause(SocialPlatform platform) {
  switch (platform) {
    case SocialPlatform::tiktok:
      return "TikTok's Content Posting audit";
    case SocialPlatform::threads:
      return "media hosting on your Cloudflare relay (Threads only fetches videos from a link)";
    case SocialPlatform::linkedin:
      return "LinkedIn's Share on LinkedIn product";
    default:
      return std::nullopt;
  }
}

std::string joinedWithSpaces(const std::vector<std::string>& sentences) {
  std::string joined;
  for (const auto& s : sentences) {
    if (!joined.empty()) joined += ' ';
    joined += s;
  }
  return joined;
}

}  // namespace

PostScheduler::PostScheduler(PostStore& posts, AccountStore& accounts, Environment environment)
    : posts_(posts), accounts_(accounts), env_(std::move(environment)) {
  if (!env_.now) env_.now = [] { return std::chrono::system_clock::now(); };
  if (!env_.takeInProgress) env_.takeInProgress = [] { return false; };
  if (!env_.probe) env_.probe = [](const std::filesystem::path& file) { return probeVideoFile(file).duration; };
  if (!env_.provider) env_.provider = [](SocialPlatform) { return std::unique_ptr<SocialProvider>(); };
}

bool PostScheduler::hasProvider(SocialPlatform platform) { return !closedBecause(platform); }

std::string PostScheduler::formatDate(std::chrono::system_clock::time_point time) const {
  return env_.formatDate ? env_.formatDate(time) : formatMediumDateShortTime(time);
}

bool PostScheduler::start() {
  if (timer_) return true;
  if (!lock_) {
    const auto folder = posts_.fileURL().parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((folder / kLockName).string()));
    lock_->setStaleLockTime(0);  // held for the life of the process; a dead holder's lock is taken over
  }
  if (!lock_->isLocked() && !lock_->tryLock(0)) {
    qCWarning(Log::app()) << "Another Brevanto schedules the posts; this one leaves them to it";
    return false;
  }
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(kPassInterval);
  QObject::connect(timer_.get(), &QTimer::timeout, this, [this] { runDue(); });
  timer_->start();
  runDue();
  return true;
}

void PostScheduler::runDue() {
  if (env_.takeInProgress()) return;
  const auto now = env_.now();
  std::vector<std::string> ids;
  for (const auto& p : posts_.posts()) ids.push_back(p.id);
  for (const std::string& postID : ids) {
    // Read again each time: a run that ended at once may have changed it.
    const SocialPost* stored = posts_.post(postID);
    if (!stored) continue;
    const SocialPost post = *stored;
    if (post.status != SocialPost::Status::scheduled || !post.approved || running_.contains(post.id)) continue;
    if (post.cloud) continue;  // the relay has it
    // The relay hand-off is not offered here yet, so a post runs from this machine.
    const auto route = RelayScheduler::route(post, false, now);
    const bool due = !post.scheduledAt || *post.scheduledAt <= now;
    if (route == RelayScheduler::Route::mac && !due) continue;
    if (post.scheduledAt && now - *post.scheduledAt > kMissedAfter) {
      const std::string sentence =
          "Missed: Brevanto wasn't running at " + formatDate(*post.scheduledAt) + ". Retry posts it now.";
      posts_.update(post.id, [&](SocialPost& p) {
        p.status = SocialPost::Status::failed;
        p.error = sentence;
      });
      continue;
    }
    if (running_.size() > 1) continue;
    bool accountBusy = false;
    for (const auto& id : running_)
      if (const SocialPost* other = posts_.post(id); other && other->accountID == post.accountID) accountBusy = true;
    if (accountBusy) continue;
    run(post.id);
  }
}

std::vector<std::string> PostScheduler::problems(const SocialPost& post) const {
  const auto account = accounts_.account(post.accountID);
  if (!account) return {std::string(kAccountGone)};
  if (const auto reason = closedBecause(post.platform))
    return {std::string(displayName(post.platform)) + " posting opens after " + std::string(*reason) + "."};
  if (account->health == SocialAccount::Health::reconnect)
    return {account->name + " needs connecting again (Settings \u203a Accounts)."};
  double seconds = 0;
  try {
    seconds = env_.probe(post.mediaPath);
  } catch (const std::exception&) {
    return {"The video file isn't there any more: " + post.mediaPath};
  }
  std::vector<std::string> out =
      PostRules::problems(post, std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt);
  const PostRules rules(post.platform);
  const auto slot = rules.slot(post.scheduledAt.value_or(env_.now()), posts_.postTimes(post.accountID, post.id));
  if (!slot.ok && slot.nextFree)
    out.push_back(std::string(displayName(post.platform)) + " allows " + std::to_string(slot.limit) +
                  " posts in 24 hours per account, and " + account->name + " has " + std::to_string(slot.used) +
                  " then. The next free slot is " + formatDate(*slot.nextFree) + ".");
  return out;
}

std::vector<std::string> PostScheduler::submit(SocialPost post) {
  const std::vector<std::string> found = problems(post);
  if (post.status != SocialPost::Status::draft) {
    if (!found.empty()) return found;
    post.status = SocialPost::Status::scheduled;
    post.error.reset();
  } else {
    post.error = found.empty() ? std::nullopt : std::optional<std::string>(joinedWithSpaces(found));
  }
  if (posts_.post(post.id))
    posts_.replace(std::move(post));
  else
    posts_.add(std::move(post));
  runDue();
  return found;
}

void PostScheduler::move(std::string_view id, std::chrono::system_clock::time_point to) {
  const SocialPost* stored = posts_.post(id);
  if (!stored || running_.contains(std::string(id))) return;
  if (stored->status != SocialPost::Status::draft && stored->status != SocialPost::Status::scheduled) return;
  SocialPost moved = *stored;
  moved.scheduledAt = to;
  const std::vector<std::string> found = problems(moved);
  posts_.update(id, [&](SocialPost& p) {
    if (!found.empty()) {
      p.error = "Not moved: " + joinedWithSpaces(found);
      return;
    }
    p.scheduledAt = to;
    p.error.reset();
  });
  runDue();
}

void PostScheduler::retry(std::string_view id) {
  const SocialPost* stored = posts_.post(id);
  if (!stored || (stored->status != SocialPost::Status::failed && stored->status != SocialPost::Status::unconfirmed))
    return;
  const auto now = env_.now();
  posts_.update(id, [&](SocialPost& p) {
    p.status = SocialPost::Status::scheduled;
    p.error.reset();
    if (p.scheduledAt && *p.scheduledAt < now) p.scheduledAt.reset();
    p.cloud.reset();
  });
  runDue();
}

void PostScheduler::disconnect(std::string_view accountID) {
  std::vector<std::string> ids;
  for (const auto& p : posts_.posts())
    if (p.accountID == accountID &&
        (p.status == SocialPost::Status::draft || p.status == SocialPost::Status::scheduled))
      ids.push_back(p.id);
  for (const auto& id : ids) posts_.cancelDisconnected(id);
  accounts_.remove(accountID);
}

void PostScheduler::approveChange(SocialPost& post) {
  post.approved = true;
  if (post.status == SocialPost::Status::draft) post.status = SocialPost::Status::scheduled;
}

void PostScheduler::cancelChange(SocialPost& post) {
  if (post.status == SocialPost::Status::live || post.status == SocialPost::Status::posting) return;
  post.status = SocialPost::Status::canceled;
}

void PostScheduler::run(const std::string& id) {
  const SocialPost* stored = posts_.post(id);
  if (!stored) return;
  std::shared_ptr<SocialProvider> provider = env_.provider(stored->platform);
  if (!provider) return;
  running_.insert(id);
  emit runningChanged();
  publish(this, id, *stored, std::move(provider));
}

QCoro::Task<> PostScheduler::publish(QPointer<PostScheduler> self, std::string id, SocialPost post,
                                     std::shared_ptr<SocialProvider> provider) {
  const std::vector<std::string> found = self->problems(post);
  const SocialPost* now = self->posts_.post(id);
  if (!now || now->status != SocialPost::Status::scheduled || !now->approved) {
    self->finished(id);
    co_return;
  }
  if (!found.empty()) {
    self->posts_.fail(id, found);
    self->finished(id);
    co_return;
  }
  const SocialPost current = *now;
  const auto credential = self->accounts_.credential(current.accountID);
  if (!credential) {
    self->accounts_.markNeedsReconnect(current.accountID);
    self->posts_.failSignInMissing(id);
    self->finished(id);
    co_return;
  }
  self->posts_.markPosting(id);
  const std::string accountID = current.accountID;
  SaveCredential save = [self, accountID](SocialCredential renewed) -> QCoro::Task<void> {
    if (self) self->accounts_.saveCredential(renewed, accountID, self->env_.now());
    co_return;
  };
  ProgressCallback progress = [self, id](double fraction) -> QCoro::Task<void> {
    if (self) self->posts_.setProgress(id, fraction);
    co_return;
  };
  try {
    const PublishResult result = co_await provider->publish(current, *credential, save, progress);
    if (!self) co_return;
    const auto at = self->env_.now();
    self->posts_.update(id, [&](SocialPost& p) {
      p.status = SocialPost::Status::live;
      p.remoteID = result.remoteID;
      p.url = result.url;
      p.goesLiveAt = result.goesLiveAt;
      p.postedAt = result.goesLiveAt ? std::nullopt : std::optional(at);
      p.error = result.note;
      p.progress.reset();
    });
    qCInfo(Log::app()).noquote() << "Posted" << QString::fromStdString(id) << "to"
                                 << QString::fromStdString(std::string(rawValue(current.platform)));
  } catch (const PublishError& e) {
    if (!self) co_return;
    self->posts_.fail(id, e);
    if (e.kind() == PublishError::Kind::reconnect) self->accounts_.markNeedsReconnect(accountID);
  } catch (const std::exception& e) {
    if (!self) co_return;
    self->posts_.fail(id, e);
  }
  if (!self) co_return;
  self->finished(id);
  self->runDue();
}

void PostScheduler::finished(const std::string& id) {
  running_.erase(id);
  emit runningChanged();
}

QCoro::Task<std::vector<SocialAccount>> PostScheduler::connectMeta(PublishingContext context) {
  const std::vector<ConnectResult> connected = co_await MetaLogin::connect(std::move(context));
  std::vector<SocialAccount> stored;
  bool refused = false;
  for (const auto& [account, credential] : connected) {
    if (auto kept = accounts_.upsert(account, credential))
      stored.push_back(std::move(*kept));
    else
      refused = true;
  }
  if (refused)
    throw PublishError::notAvailable(
        "The keyring refused to keep a sign-in, so not every account is connected. Unlock the keyring and connect "
        "again.");
  co_return stored;
}

}  // namespace brevanto
