/*
 * Turns one video into posts by keeping a card for each account picked and submitting copies of
 * the selected cards to the scheduler. Shared title, text and hashtags are pushed into the
 * selected cards, overwriting what setCard put there. prepare looks up the thumbnail at once,
 * while the video's length comes later from a worker and feeds the rule checks. send drops
 * accepted accounts from the selection and keeps refused ones with their problems, so a second
 * send retries those.
 */
#include "posts/PublishSheetModel.h"

#include <algorithm>
#include <cmath>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "foundation/Text.h"
#include "generate/writing/thumbnails/ThumbnailMaker.h"
#include "publishing/PostRules.h"
#include "publishing/PostScheduler.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

namespace {

using namespace std::chrono_literals;

}  // namespace

// A platform not listed here is refused, so a newly added one stays out until it is named.
bool PublishSheetModel::postable(SocialPlatform platform) {
  switch (platform) {
    case SocialPlatform::youtube:
    case SocialPlatform::instagram:
    case SocialPlatform::facebook:
    case SocialPlatform::x:
    case SocialPlatform::bluesky:
    case SocialPlatform::mastodon:
    case SocialPlatform::vimeo:
      return true;
    default:
      return false;
  }
}

std::string PublishSheetModel::noAccountsText() {
  std::vector<std::string_view> names;
  for (const SocialPlatform platform : kAllSocialPlatforms)
    if (postable(platform)) names.push_back(displayName(platform));
  std::string list;
  // Three names A, B, C join as "A, B and C": nothing before the first, a comma before the second,
  // " and " before the last. The test for the first comes first, so a single name gets no " and ".
  for (std::size_t i = 0; i < names.size(); ++i)
    list += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
  return "Connect an account first in Settings \u203A Accounts (" + list + " work today).";
}

std::string_view PublishSheetModel::label(When when) {
  switch (when) {
    case When::now:
      return "Now";
    case When::later:
      return "Later";
    case When::next:
      return "Next free slot";
  }
  return {};
}

PublishSheetModel::PublishSheetModel(PostScheduler& publisher, std::filesystem::path file,
                                     std::optional<std::filesystem::path> projectPath, Environment environment,
                                     QObject* parent)
    : QObject(parent),
      publisher_(publisher),
      file_(std::move(file)),
      projectPath_(std::move(projectPath)),
      env_(std::move(environment)) {
  // The defaults must be in place before at_ is set, since that calls env_.now; "later" starts out
  // one hour ahead.
  if (!env_.now) env_.now = [this] { return publisher_.now(); };
  if (!env_.probe) env_.probe = [](const std::filesystem::path& f) { return probeVideoFile(f).duration; };
  at_ = env_.now() + 3600s;
}

std::vector<SocialAccount> PublishSheetModel::postableAccounts() const {
  std::vector<SocialAccount> out;
  for (const SocialAccount& a : publisher_.accounts().accounts())
    if (postable(a.platform)) out.push_back(a);
  return out;
}

// For "#a, b#" the cuts fall at 2, 3 and the end, 6: "#a" gives "a", the piece between comma and
// space is empty and dropped, "b#" gives "b". Then start is 7, past the size, and the loop ends.
// Signs inside a word and repeated tags are kept.
std::vector<std::string> PublishSheetModel::tags(std::string_view hashtags) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= hashtags.size()) {
    const std::size_t end = std::min(hashtags.find_first_of(" ,", start), hashtags.size());
    std::string_view piece = hashtags.substr(start, end - start);
    while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '#') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

std::string PublishSheetModel::privacyLabel(std::string_view level) {
  if (level == "public" || level == "anybody" || level == "PUBLIC_TO_EVERYONE") return "Everyone";
  if (level == "unlisted") return "Anyone with the link";
  if (level == "private" || level == "nobody" || level == "SELF_ONLY") return "Only me";
  if (level == "MUTUAL_FOLLOW_FRIENDS") return "Friends";
  if (level == "FOLLOWER_OF_CREATOR") return "Followers";
  return std::string(level);
}

bool PublishSheetModel::isSelected(std::string_view id) const {
  return std::find(selected_.begin(), selected_.end(), id) != selected_.end();
}

SocialPost PublishSheetModel::newPost(const SocialAccount& account) const {
  SocialPost post = SocialPost::make(account.id, account.platform, file_.string(), title_, text_, env_.now());
  if (thumbnail_) post.thumbnailPath = thumbnail_->string();
  post.hashtags = tags(hashtags_);
  // The first level offered is the default; when the platform offers none, privacy stays as make
  // left it.
  if (const auto levels = privacyChoices(account.platform); !levels.empty()) post.privacy = levels.front();
  post.status = SocialPost::Status::draft;
  post.createdBy = "you";
  if (projectPath_) post.projectPath = projectPath_->string();
  return post;
}

void PublishSheetModel::toggle(const std::string& accountID) {
  if (done_) return;
  if (const auto it = std::find(selected_.begin(), selected_.end(), accountID); it != selected_.end()) {
    selected_.erase(it);  // its card stays, neither shown nor sent
  } else {
    const auto account = publisher_.accounts().account(accountID);
    // An id the account store does not know changes nothing and sends no signal.
    if (!account) return;
    selected_.push_back(accountID);
    // Replaces a card left from an earlier selection, so edits made before switching the account
    // off are lost.
    cards_.insert_or_assign(accountID, newPost(*account));
  }
  emit changed();
}

// Writes all three fields whichever one changed: a new title also resets a card's own text and
// hashtags. Cards of unselected accounts are left alone, as toggling them on builds a new card
// anyway.
void PublishSheetModel::applySharedFields() {
  const auto shared = tags(hashtags_);
  for (const auto& id : selected_) {
    const auto it = cards_.find(id);
    if (it == cards_.end()) continue;
    it->second.title = title_;
    it->second.text = text_;
    it->second.hashtags = shared;
  }
  emit changed();
}

// An equal value returns early here and in the two setters below, so writing the same value back
// does not overwrite a card's own edits.
void PublishSheetModel::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  applySharedFields();
}

void PublishSheetModel::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  applySharedFields();
}

void PublishSheetModel::setHashtags(std::string hashtags) {
  if (hashtags == hashtags_) return;
  hashtags_ = std::move(hashtags);
  applySharedFields();
}

SocialPost PublishSheetModel::card(const std::string& accountID) const {
  if (const auto it = cards_.find(accountID); it != cards_.end()) return it->second;
  if (const auto account = publisher_.accounts().account(accountID)) return newPost(*account);
  return {};
}

void PublishSheetModel::setCard(const std::string& accountID, SocialPost card) {
  auto& slot = cards_[accountID];
  if (slot == card) return;
  slot = std::move(card);
  emit changed();
}

PublishSheetModel::Counter PublishSheetModel::counter(const std::string& accountID) const {
  const SocialPost post = card(accountID);
  return {characterCount(composedBody(post)), PostRules(post.platform).textLimit};
}

// Until the probe answers, or when it fails, the rules are checked with an unknown length. The
// scheduler's answers stay until the next send clears them.
std::vector<std::string> PublishSheetModel::cardProblems(const std::string& accountID) const {
  std::vector<std::string> out = PostRules::problems(card(accountID), seconds_);
  if (const auto it = problems_.find(accountID); it != problems_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

void PublishSheetModel::setWhen(When when) {
  if (when == when_) return;
  when_ = when;
  emit changed();
}

void PublishSheetModel::setAt(Time at) {
  if (at == at_) return;
  at_ = at;
  emit changed();
}

std::optional<PublishSheetModel::Time> PublishSheetModel::scheduledAt(const SocialPost& card) const {
  switch (when_) {
    case When::now:
      return std::nullopt;
    case When::later:
      return at_;
    case When::next: {
      // The slot is worked out from the post times of this card's account alone; one that is free
      // now means posting at once, the same empty result as When::now.
      const PostRules::Slot slot =
          PostRules(card.platform).slot(env_.now(), publisher_.posts().postTimes(card.accountID));
      if (slot.ok) return std::nullopt;
      return slot.nextFree;
    }
  }
  return std::nullopt;
}

void PublishSheetModel::send() {
  if (sending_ || done_ || selected_.empty()) return;
  sending_ = true;
  problems_.clear();
  emit changed();
  const std::vector<std::string> order = selected_;
  std::vector<std::string> accepted;
  for (const auto& id : order) {
    const auto it = cards_.find(id);
    if (it == cards_.end()) continue;
    // Status, approval and time are set on a copy, so a refused card stays as the person left it
    // and gets its time worked out afresh on the next send.
    SocialPost post = it->second;
    post.status = SocialPost::Status::scheduled;
    post.approved = true;
    post.createdBy = "you";
    post.scheduledAt = scheduledAt(post);
    if (auto problems = publisher_.submit(post); !problems.empty())
      problems_[id] = std::move(problems);
    else
      accepted.push_back(id);
  }
  std::erase_if(selected_, [&](const std::string& id) {
    return std::find(accepted.begin(), accepted.end(), id) != accepted.end();
  });
  // With three accounts chosen and one refused, that one stays selected, done_ stays false and
  // send can run again. Both flags are settled before the signal, so listeners see the final
  // state.
  if (selected_.empty()) done_ = true;
  sending_ = false;
  emit changed();
}

void PublishSheetModel::setSeconds(std::optional<double> seconds) {
  // A length that is not a finite number is unknown.
  if (seconds && !std::isfinite(*seconds)) seconds.reset();
  seconds_ = seconds;
  emit changed();
}

void PublishSheetModel::prepare() {
  // Cards made before this keep the thumbnail they have; only later ones pick this up.
  if (projectPath_) thumbnail_ = ThumbnailMaker::existingThumbnail(*projectPath_);
  emit changed();
  // The probe reads the file on a worker; its answer reaches only a model still there.
  auto* watcher = new QFutureWatcher<std::optional<double>>(this);
  // Connected before the future is set, so that even a very quick probe is not missed.
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    setSeconds(watcher->result());
    watcher->deleteLater();
  });
  // The probe and path are copied into the task because the worker may still run after the model
  // is destroyed.
  watcher->setFuture(QtConcurrent::run([probe = env_.probe, file = file_]() -> std::optional<double> {
    try {
      return probe(file);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }));
}

void PublishSheetModel::useThumbnail(const std::filesystem::path& picture) {
  thumbnail_ = picture;
  for (const auto& id : selected_)
    if (const auto it = cards_.find(id); it != cards_.end()) it->second.thumbnailPath = picture.string();
  emit changed();
}

}  // namespace brevanto
