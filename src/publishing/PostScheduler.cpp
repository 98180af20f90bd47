/*
 * Sends approved posts at their time, from this computer or through the relay, and keeps the store
 * in step with both. Changes to a post end in runDue, which also runs on a timer and on waking; it
 * starts publish for a local post and handOff for one the relay takes. running_ holds the ids with
 * work in flight, so a post isn't started twice, and finished takes them out again. reconcileRelay
 * withdraws or resends relay copies that no longer match, and syncing brings results and renewed
 * sign-ins back. The coroutines hold the scheduler by QPointer and test it after a wait, as it may
 * be gone by then.
 */
#include "publishing/PostScheduler.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <QPointer>

#include "foundation/Formatting.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "publishing/PostRules.h"
#include "publishing/RelayScheduler.h"
#include "publishing/SocialRequest.h"
#include "publishing/meta/MetaProvider.h"

namespace brevanto {

namespace {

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
  if (!env_.probe) env_.probe = [](const std::filesystem::path& file) { return probeVideoFile(file); };
  if (!env_.relay) env_.relay = [] { return std::optional<RelayScheduler::Endpoint>(); };
  if (!env_.relayOn) env_.relayOn = [] { return false; };
  if (!env_.xClientID) env_.xClientID = [] { return std::optional<std::string>(); };
  if (!env_.graphVersion) env_.graphVersion = [] { return std::string(); };
  if (!env_.provider) env_.provider = [](SocialPlatform) { return std::unique_ptr<SocialProvider>(); };
}

// The text completes the sentence "... posting opens after ..." in problems, so it has to read as
// a noun phrase. No value means the platform is open.
std::optional<std::string_view> PostScheduler::closedBecause(SocialPlatform platform) {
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

bool PostScheduler::hasProvider(SocialPlatform platform) { return !closedBecause(platform); }

std::string PostScheduler::formatDate(std::chrono::system_clock::time_point time) const {
  return env_.formatDate ? env_.formatDate(time) : formatMediumDateShortTime(time);
}

// Finds out by taking the lock for a moment and giving it back. Only a lock held elsewhere counts
// as true; a folder that is missing or can't be written gives false.
bool PostScheduler::anotherProcessSchedules(const PostStore& posts) {
  QLockFile lock(QString::fromStdString((posts.fileURL().parent_path() / kLockName).string()));
  lock.setStaleLockTime(0);
  if (!lock.tryLock(0)) return lock.error() == QLockFile::LockFailedError;
  lock.unlock();
  return false;
}

// Does nothing more once the timer exists. The lock comes before the timer, so that two processes
// sharing a store don't both send its posts. After a refusal start may be called again: the lock
// object is kept and tried anew.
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
  // Posts whose time came while the computer slept go at once on waking.
  if (env_.onWake) env_.onWake(this, [this] { runDue(); });
  // The first pass runs now instead of one interval later.
  runDue();
  syncRelay();
  return true;
}

// One pass over the posts. The relay is brought in line first, then each scheduled and approved
// post is handed off, marked as missed, started or left for a later pass. Nothing starts during a
// take.
void PostScheduler::runDue() {
  if (env_.takeInProgress()) return;
  const auto now = env_.now();
  reconcileRelay(now);
  // The ids are copied because the steps below change the store while the loop runs.
  std::vector<std::string> ids;
  for (const auto& p : posts_.posts()) ids.push_back(p.id);
  for (const std::string& postID : ids) {
    // Read again each time: a run that ended at once may have changed it.
    const SocialPost* stored = posts_.post(postID);
    if (!stored) continue;
    // A copy, since the pointer into the store may not outlive the updates below.
    const SocialPost post = *stored;
    if (post.status != SocialPost::Status::scheduled || !post.approved || running_.contains(post.id)) continue;
    if (post.cloud) continue;  // the relay has it
    const auto route = RelayScheduler::route(post, relayOn(post), now);
    if (route == RelayScheduler::Route::cloud) {
      // At most two ids may be in flight when a hand-off or a run starts here, so a third waits
      // for a later pass.
      if (running_.size() > 1 || !posts_.post(post.id)) continue;
      running_.insert(post.id);
      emit runningChanged();
      // A QCoro task starts at once and runs on after its Task is dropped. The id goes into
      // running_ first, because the coroutine may finish and take it out before this call returns.
      handOff(this, post.id);
      continue;
    }
    const bool due = !post.scheduledAt || *post.scheduledAt <= now;
    // Just the mac route waits for the time here; a route that is neither cloud nor mac goes on
    // before it.
    if (route == RelayScheduler::Route::mac && !due) continue;
    // A post far past its time fails instead of going out late without a word. One with no time
    // set can't be missed.
    if (post.scheduledAt && now - *post.scheduledAt > kMissedAfter) {
      const std::string sentence =
          "Missed: Brevanto wasn't running at " + formatDate(*post.scheduledAt) + ". Retry posts it now.";
      posts_.update(post.id, [&](SocialPost& p) {
        p.status = SocialPost::Status::failed;
        p.error = sentence;
      });
      continue;
    }
    // Goes on with the loop instead of leaving it, so that later posts can still be marked as
    // missed.
    if (running_.size() > 1) continue;
    bool accountBusy = false;
    // An account sends one post at a time; the next one waits until finished frees the account.
    for (const auto& id : running_)
      if (const SocialPost* other = posts_.post(id); other && other->accountID == post.accountID) accountBusy = true;
    if (accountBusy) continue;
    run(post.id);
  }
}

// The first four checks each return alone, as the later ones need an open platform, a working
// account and a file that can be read. The limits and the daily slot are then gathered together.
// publish and handOff call this again just before sending, since things may have changed since
// submit.
std::vector<std::string> PostScheduler::problems(const SocialPost& post) const {
  const auto account = accounts_.account(post.accountID);
  if (!account) return {std::string(kAccountGone)};
  if (const auto reason = closedBecause(post.platform))
    return {std::string(displayName(post.platform)) + " posting opens after " + std::string(*reason) + "."};
  if (account->health == SocialAccount::Health::reconnect)
    return {account->name + " needs connecting again (Settings \u203a Accounts)."};
  double seconds = 0;
  try {
    seconds = env_.probe(post.mediaPath).duration;
  } catch (const std::exception&) {
    return {"The video file isn't there any more: " + post.mediaPath};
  }
  // A length that isn't a number is a problem of its own, named by the rules.
  std::vector<std::string> out = PostRules::problems(post, seconds);
  const PostRules rules(post.platform);
  // A post without a time is checked as if it went out now.
  const auto slot = rules.slot(post.scheduledAt.value_or(env_.now()), posts_.postTimes(post.accountID, post.id));
  if (!slot.ok && slot.nextFree)
    out.push_back(std::string(displayName(post.platform)) + " allows " + std::to_string(slot.limit) +
                  " posts in 24 hours per account, and " + account->name + " has " + std::to_string(slot.used) +
                  " then. The next free slot is " + formatDate(*slot.nextFree) + ".");
  return out;
}

// A post that isn't a draft is stored only when nothing is wrong; otherwise the sentences go back
// and the store stays as it was. A draft is stored in either case, with its problems kept as its
// error. The pass at the end sends an approved post without a time straight away.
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

// The new time is tried on a copy first. When it doesn't fit, the stored post keeps its old time
// and gets the reason as its error. A post in flight, or one that is neither draft nor scheduled,
// is left alone.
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
    // A time in the past is dropped, or the next pass would mark the post as missed again; a time
    // still to come stays.
    if (p.scheduledAt && *p.scheduledAt < now) p.scheduledAt.reset();
    // Without its relay record the post is treated as new, and a hand-off uploads the video again.
    p.cloud.reset();
  });
  // Lets the relay be used again after a hand-off that failed.
  cloudSkip_.erase(std::string(id));
  runDue();
}

// The pass after the change withdraws a copy the relay still holds. The answer is read from the
// store afterwards, because cancelChange refuses a live or posting post and the relay may already
// have started.
bool PostScheduler::cancel(std::string_view id) {
  if (!posts_.post(id)) return false;
  posts_.update(id, cancelChange);
  runDue();
  const SocialPost* after = posts_.post(id);
  return after && after->status == SocialPost::Status::canceled;
}

void PostScheduler::disconnect(std::string_view accountID) {
  // Collected first, since cancelling changes the posts being looped over. Posts past the
  // scheduled state keep their record after the account is gone.
  std::vector<std::string> ids;
  for (const auto& p : posts_.posts())
    if (p.accountID == accountID &&
        (p.status == SocialPost::Status::draft || p.status == SocialPost::Status::scheduled))
      ids.push_back(p.id);
  for (const auto& id : ids) posts_.cancelDisconnected(id);
  accounts_.remove(accountID);
}

// Approving a draft also schedules it, as runDue passes over drafts.
void PostScheduler::approveChange(SocialPost& post) {
  post.approved = true;
  if (post.status == SocialPost::Status::draft) post.status = SocialPost::Status::scheduled;
}

void PostScheduler::cancelChange(SocialPost& post) {
  if (post.status == SocialPost::Status::live || post.status == SocialPost::Status::posting) return;
  post.status = SocialPost::Status::canceled;
}

// Without a provider the post stays scheduled and is looked at again in the next pass. The shared
// pointer keeps the provider alive for as long as the coroutine needs it.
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
  // The relay may hold a newer sign-in for the account than this machine.
  if (RelayScheduler::relaySchedules(post.platform) && self->env_.relay()) {
    // Renewing a sign-in can end the older one, so the relay's newer copy is fetched before this
    // one is used.
    co_await self->syncRelay();
    if (!self) co_return;
  }
  // The wait above may have let the post be cancelled or edited, so it is read and checked again.
  // What comes back are copies in this frame, which later changes to the store don't touch.
  const auto ready = self->readyToSend(id, self->problems(post));
  if (!ready) {
    self->finished(id);
    co_return;
  }
  const auto& [current, credential] = *ready;
  // From here on cancelChange refuses the post.
  self->posts_.markPosting(id);
  const std::string accountID = current.accountID;
  // A renewed sign-in is saved as soon as the provider reports it, so it is kept even when the
  // upload fails later. The relay gets it too if it holds posts of this account.
  SaveCredential save = [self, accountID](SocialCredential renewed) -> QCoro::Task<void> {
    if (!self) co_return;
    self->accounts_.saveCredential(renewed, accountID, self->env_.now());
    self->pushCredentialIfNeeded(accountID);
  };
  ProgressCallback progress = [self, id](double fraction) -> QCoro::Task<void> {
    if (self) self->posts_.setProgress(id, fraction);
    co_return;
  };
  try {
    const PublishResult result = co_await provider->publish(current, credential, save, progress);
    if (!self) co_return;
    const auto at = self->env_.now();
    self->posts_.update(id, [&](SocialPost& p) {
      p.status = SocialPost::Status::live;
      p.remoteID = result.remoteID;
      p.url = result.url;
      p.goesLiveAt = result.goesLiveAt;
      // When the platform itself publishes later, the post has a time to go live but no posted
      // time yet.
      p.postedAt = result.goesLiveAt ? std::nullopt : std::optional(at);
      // A live post may carry a note here, so an error text alone doesn't mean failure.
      p.error = result.note;
      p.progress.reset();
    });
    qCInfo(Log::app()).noquote() << "Posted" << QString::fromStdString(id) << "to"
                                 << QString::fromStdString(std::string(rawValue(current.platform)));
  } catch (const PublishError& e) {
    if (!self) co_return;
    self->posts_.fail(id, e);
    // The account is marked as well, so problems stops its other posts until it is connected
    // again.
    if (e.kind() == PublishError::Kind::reconnect) self->accounts_.markNeedsReconnect(accountID);
  } catch (const std::exception& e) {
    if (!self) co_return;
    self->posts_.fail(id, e);
  }
  if (!self) co_return;
  self->finished(id);
  // Starts a post that was waiting for this place or this account without waiting for the timer.
  self->runDue();
}

// The last gate before sending, shared by publish and handOff. A post no longer scheduled or
// approved is passed over in silence; one with problems or without a sign-in is failed with its
// reason.
std::optional<std::pair<SocialPost, SocialCredential>> PostScheduler::readyToSend(
    const std::string& id, const std::vector<std::string>& problems) {
  const SocialPost* now = posts_.post(id);
  if (!now || now->status != SocialPost::Status::scheduled || !now->approved) return std::nullopt;
  if (!problems.empty()) {
    posts_.fail(id, problems);
    return std::nullopt;
  }
  auto credential = accounts_.credential(now->accountID);
  if (!credential) {
    // Copied because the calls below may change what the pointer leads to.
    const std::string accountID = now->accountID;
    accounts_.markNeedsReconnect(accountID);
    posts_.failSignInMissing(id);
    return std::nullopt;
  }
  return std::pair{*now, std::move(*credential)};
}

// Has to be reached on each way out of a flow that put its id into running_. An id left behind
// would keep its post from running again and hold one of the two places.
void PostScheduler::finished(const std::string& id) {
  running_.erase(id);
  emit runningChanged();
}

// ---- the relay ----------------------------------------------------------------------

namespace {

// A record with no status yet counts as pending, since the relay may still act on it.
bool pendingOnRelay(const SocialPost& post) {
  return post.cloud && (!post.cloud->status || post.cloud->status == "scheduled" || post.cloud->status == "posting");
}

}  // namespace

// Sends the sign-in only while the relay still has a pending post of this account to use it for.
void PostScheduler::pushCredentialIfNeeded(std::string_view accountID) {
  const auto& all = posts_.posts();
  if (std::none_of(all.begin(), all.end(),
                   [&](const SocialPost& p) { return p.accountID == accountID && pendingOnRelay(p); }))
    return;
  auto credential = accounts_.credential(accountID);
  if (!credential) return;
  const auto savedAt = accounts_.credentialSavedAt(accountID).value_or(env_.now());
  // Takes everything as parameters, which are copied into the coroutine's frame. Captures would be
  // gone once this statement ends, while the request is still running.
  [](std::optional<RelayScheduler::Endpoint> endpoint, SocialCredential c, std::string account,
     std::chrono::system_clock::time_point at,
     std::optional<std::string> clientID) -> QCoro::Task<> {
    try {
      co_await RelayScheduler::pushCredential(std::move(endpoint), std::move(c), std::move(account), at,
                                              std::move(clientID));
    } catch (const std::exception&) {
      // The relay renews or asks for the sign-in itself when it can't use its own.
    }
  }(env_.relay ? env_.relay() : std::nullopt, std::move(*credential), std::string(accountID), savedAt,
                                          env_.xClientID ? env_.xClientID() : std::nullopt);
}

// cloudSkip_ holds posts that are to go from this computer even though the relay is on.
bool PostScheduler::relayOn(const SocialPost& post) const {
  return env_.relayOn() && env_.relay() && !cloudSkip_.contains(post.id);
}

// Compares the posts pending on the relay with the store. A copy whose post is no longer scheduled
// or approved is withdrawn, and one whose digest differs is sent again. The ids are gathered first
// because both actions change the store.
void PostScheduler::reconcileRelay(std::chrono::system_clock::time_point now) {
  std::vector<std::string> cancels, updates;
  bool anyPending = false, anyDue = false;
  for (const auto& post : posts_.posts()) {
    if (!pendingOnRelay(post)) continue;
    anyPending = true;
    if (post.scheduledAt.value_or(now) <= now) anyDue = true;
    // Work on this post is under way; a difference left afterwards is found in the next pass.
    if (running_.contains(post.id)) continue;
    if (post.status != SocialPost::Status::scheduled || !post.approved)
      cancels.push_back(post.id);
    else if (RelayScheduler::digest(post) != post.cloud->digest && env_.relay())
      updates.push_back(post.id);
  }
  for (const auto& id : cancels) {
    running_.insert(id);
    emit runningChanged();
    cancelOnRelay(this, id);
  }
  for (const auto& id : updates) {
    if (!posts_.post(id)) continue;
    running_.insert(id);
    emit runningChanged();
    handOff(this, id);
  }
  if (!anyPending) return;
  // Asks the relay at most once a minute when a post is due and every five minutes otherwise.
  // lastSync_ moves on after a listing that succeeded, so a failed one is tried again in the next
  // pass.
  const auto wait = anyDue ? std::chrono::seconds(60) : std::chrono::seconds(300);
  if (!lastSync_ || now - *lastSync_ >= wait) syncRelay();
}

// Uploads the video, sends the post to the relay and records what was sent. Failures are put into
// local variables and dealt with after the try block, because C++ doesn't allow co_await inside a
// catch handler.
QCoro::Task<> PostScheduler::handOff(QPointer<PostScheduler> self, std::string id) {
  const SocialPost* first = self->posts_.post(id);
  if (!first) {
    self->finished(id);
    co_return;
  }
  const auto ready = self->readyToSend(id, self->problems(*first));
  if (!ready) {
    self->finished(id);
    co_return;
  }
  const auto& [post, credential] = *ready;
  const bool hadCloud = post.cloud.has_value();
  std::optional<std::string> uploaded;
  std::string failure;
  bool startedAlready = false;
  try {
    const VideoProbe probe = self->env_.probe(post.mediaPath);
    std::string key;
    // An edit that leaves the video path alone, such as a new caption, reuses the uploaded video.
    if (post.cloud && post.cloud->mediaKey && post.cloud->mediaPath == post.mediaPath) {
      key = *post.cloud->mediaKey;
    } else {
      if (!self->env_.uploadMedia) throw RelayScheduler::SchedulerError::notSetUp();
      self->posts_.setProgress(id, 0.05);
      std::string extension = std::filesystem::path(post.mediaPath).extension().string();
      // Lets ".MOV" match ".mov". The cast is needed because tolower is undefined for negative
      // char values.
      for (auto& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      key = co_await self->env_.uploadMedia(post.mediaPath, extension == ".mov" ? "video/quicktime" : "video/mp4");
      if (!self) co_return;
      // Remembers an upload made in this call, so that a failure removes it but not a video the
      // relay's earlier copy still uses.
      uploaded = key;
    }
    RelayScheduler::HandOffFacts facts{credential,
                                       self->accounts_.credentialSavedAt(post.accountID),
                                       key,
                                       probe.width,
                                       probe.height,
                                       probe.duration,
                                       probe.bytes,
                                       self->env_.xClientID(),
                                       self->env_.graphVersion()};
    const std::string body = dumpCompact(RelayScheduler::payload(post, facts));
    // At most two tries. For a post with no relay record here, "started" means a stray earlier
    // copy, which is deleted before the second try; a post that had a record, or a second refusal,
    // leaves the loop by the throw.
    for (int attempt = 0;; ++attempt) {
      try {
        co_await RelayScheduler::request(self->env_.relay(), "POST", "posts", body);
        break;
      } catch (const RelayScheduler::SchedulerError& e) {
        // A relay that started an earlier copy of a new post: take that copy back and send this one once more.
        if (e.kind() != RelayScheduler::SchedulerError::Kind::started || hadCloud || attempt > 0) throw;
      }
      if (!self) co_return;
      co_await RelayScheduler::request(self->env_.relay(), "DELETE", RelayScheduler::postPath(id));
      if (!self) co_return;
    }
    if (!self) co_return;
    const auto now = self->env_.now();
    // Taken from the copy that was sent, not from the store. An edit made during the upload then
    // gives another digest, and reconcileRelay sends the post again.
    const std::string digest = RelayScheduler::digest(post);
    self->posts_.update(id, [&](SocialPost& p) {
      p.progress.reset();
      p.error.reset();
      p.cloud = CloudInfo{key, post.mediaPath, digest, now, "scheduled", "start", std::nullopt, std::nullopt};
    });
    qCInfo(Log::app()).noquote() << "Handed" << QString::fromStdString(id) << "to the relay for"
                                 << QString::fromStdString(std::string(rawValue(post.platform)));
    self->finished(id);
    co_return;
  } catch (const RelayScheduler::SchedulerError& e) {
    startedAlready = e.kind() == RelayScheduler::SchedulerError::Kind::started;
    failure = printable(e.what());
  } catch (const std::exception& e) {
    failure = printable(e.what());
  }
  if (!self) co_return;
  // The relay is already posting this, so its video is kept and its listing is fetched to learn
  // the state.
  if (startedAlready) {
    self->posts_.setProgress(id, std::nullopt);
    co_await self->syncRelay();
    if (self) self->finished(id);
    co_return;
  }
  if (uploaded && self->env_.removeMedia) {
    // Removal is an attempt: a failure here mustn't hide the reason for the failed hand-off.
    try {
      co_await self->env_.removeMedia(*uploaded);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
  }
  // Makes relayOn answer no for this post, so a new post goes from this computer and isn't handed
  // off again in each pass. retry lifts it.
  self->cloudSkip_.insert(id);
  self->posts_.update(id, [&](SocialPost& p) {
    p.progress.reset();
    p.error = hadCloud ? "Couldn't update the relay's copy (" + failure + "); it still has the earlier version."
                       : "Couldn't hand this to your relay (" + failure +
                             "). Brevanto will post it from this computer at its time.";
  });
  self->finished(id);
}

// Runs for a post withdrawn here that the relay still holds. The record is cleared once the relay
// has confirmed.
QCoro::Task<> PostScheduler::cancelOnRelay(QPointer<PostScheduler> self, std::string id) {
  try {
    co_await RelayScheduler::request(self->env_.relay(), "DELETE", RelayScheduler::postPath(id));
    if (!self) co_return;
    self->posts_.clearRelayInfo(id);
  } catch (const RelayScheduler::SchedulerError& e) {
    if (!self) co_return;
    if (e.kind() == RelayScheduler::SchedulerError::Kind::started) {
      // The relay can't be stopped any more, so the post goes back to scheduled and approved. Left
      // as canceled, it would be withdrawn again in each pass; its relay record stays, which keeps
      // runDue from sending it a second time.
      self->posts_.update(id, [](SocialPost& p) {
        if (p.status == SocialPost::Status::canceled || p.status == SocialPost::Status::draft) {
          p.status = SocialPost::Status::scheduled;
          p.approved = true;
        }
        p.error = "Your relay had already started posting this, so it couldn't be stopped.";
      });
    } else {
      const std::string why = printable(e.what());
      // The relay record stays too, so the next pass finds the post again and repeats the request.
      self->posts_.update(id, [&](SocialPost& p) {
        p.error = "Couldn't reach your relay to cancel this (" + why + "); trying again.";
      });
    }
  }
  if (self) self->finished(id);
}

QCoro::Task<> PostScheduler::syncRelay() { return syncing(this); }

// Fetches the relay's listing and applies it, sign-ins first and then posts. One sync runs at a
// time: a call during another returns at once, without waiting for its result. syncing_ has to be
// cleared on each way out on which the scheduler still exists.
QCoro::Task<> PostScheduler::syncing(QPointer<PostScheduler> self) {
  if (!self || self->syncing_) co_return;
  const auto endpoint = self->env_.relay();
  if (!endpoint) co_return;
  bool anyOnRelay = false;
  for (const auto& p : self->posts_.posts()) anyOnRelay = anyOnRelay || p.cloud.has_value();
  if (!anyOnRelay) co_return;
  self->syncing_ = true;
  RelayScheduler::Listing listing;
  try {
    listing = co_await RelayScheduler::list(endpoint);
  } catch (const std::exception& e) {
    if (!self) co_return;
    qCCritical(Log::app()).noquote() << "Relay sync failed:" << QString::fromStdString(printable(e.what()));
    self->syncing_ = false;
    co_return;
  }
  if (!self) co_return;
  const auto now = self->env_.now();
  self->lastSync_ = now;
  for (const auto& [accountID, refreshed] : listing.credentials) {
    if (!self->accounts_.account(accountID)) continue;
    // The relay counts in milliseconds since 1970, with fractions allowed: 1500 becomes 1.5
    // seconds after the epoch.
    const auto relayTime =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double, std::milli>(refreshed.updatedAt)));
    const auto saved =
        self->accounts_.credentialSavedAt(accountID).value_or(std::chrono::system_clock::time_point::min());
    // The newer sign-in wins. An account with no saved time takes the relay's, as the earliest
    // possible time stands in for it.
    if (!(relayTime > saved)) continue;
    SocialCredential c;
    c.accessToken = refreshed.credential.accessToken;
    c.refreshToken = refreshed.credential.refreshToken;
    if (refreshed.credential.expiresAt)
      c.expiresAt =
          std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::duration<double, std::milli>(*refreshed.credential.expiresAt)));
    c.extra = refreshed.credential.extra.value_or(std::map<std::string, std::string>{});
    c.extra.erase("clientID");
    // Saved under the relay's time instead of now, so that the next sync sees equal times and
    // doesn't save it again.
    self->accounts_.saveCredential(c, accountID, relayTime);
  }
  std::map<std::string, RelayScheduler::Record> byID;
  for (const auto& record : listing.posts) byID.emplace(record.id, record);
  // Ids again instead of pointers, since the loop below waits on requests and the posts may change
  // meanwhile.
  std::vector<std::string> withCloud;
  for (const auto& p : self->posts_.posts())
    if (p.cloud) withCloud.push_back(p.id);
  for (const auto& id : withCloud) {
    const SocialPost* post = self->posts_.post(id);
    if (!post || !post->cloud) continue;
    if (auto found = byID.find(id); found != byID.end()) {
      const std::string accountID = post->accountID;
      const auto applied = self->posts_.applyRelayStatus(id, found->second);
      if (applied.reconnect) self->accounts_.markNeedsReconnect(accountID);
      // The outcome is in the store by now, so the relay can drop its record; a failed request is
      // ignored.
      if (applied.done) {
        try {
          co_await RelayScheduler::request(endpoint, "DELETE", RelayScheduler::postPath(id));
        } catch (const std::exception&) {
        }
        if (!self) co_return;
      }
    } else if (pendingOnRelay(*post) && post->status == SocialPost::Status::scheduled &&
               now - post->cloud->handedOffAt > std::chrono::seconds(60)) {
      // The relay doesn't list a post it was given more than a minute ago, so its copy is dropped
      // and the post goes from this computer. The minute spares a post handed off while the
      // listing was on its way.
      self->cloudSkip_.insert(id);
      self->posts_.dropRelayCopy(id);
    }
  }
  self->syncing_ = false;
}

// One Meta login can bring several accounts. Those the keyring accepts stay connected even when
// another is refused, and the error is thrown after the loop so that one refusal doesn't stop the
// rest. The scheduler has to outlive the login, as its accounts are used after the wait.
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
