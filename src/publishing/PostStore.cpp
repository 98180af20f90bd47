/*
 * Keeps the list of social posts in memory and in posts.json, which another process may also
 * write. Reads first look whether the file has changed and merge its contents into the list in
 * memory. Edits that must last go through commit, which applies a function to the current list,
 * writes the result and then signals the change; the status methods further down are small edits
 * passed to it through update. Upload progress skips that path and changes memory only. A failed
 * save keeps the edit in memory and is reported as a save problem rather than thrown.
 */
#include "publishing/PostStore.h"

#include <algorithm>
#include <cmath>

#include <QMetaObject>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "foundation/OwnFiles.h"
#include "foundation/Text.h"
#include "log/Log.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

namespace {

constexpr std::string_view kUnreadablePrefix = "posts-unreadable-";

// Unconfirmed counts because the post may have gone out; drafts, failed and canceled posts take no
// place.
bool countsTowardsLimit(SocialPost::Status status) {
  using S = SocialPost::Status;
  return status == S::scheduled || status == S::posting || status == S::live || status == S::unconfirmed;
}

std::vector<SocialPost> decodePosts(const std::string& bytes) {
  const Json j = parseJson(bytes);
  // Throwing sends valid JSON of the wrong shape down the same path as bytes that don't parse. One
  // post whose fromJson throws fails the whole list too.
  if (!j.is_array()) throw DecodingError::typeMismatch("an array");
  std::vector<SocialPost> list;
  list.reserve(j.size());
  forEachPosition(j.size(), [&](std::size_t i) { list.push_back(SocialPost::fromJson(j[i])); });
  return list;
}

std::string encodePosts(const std::vector<SocialPost>& posts) {
  JsonWriter w(JsonWriter::Style::pretty);
  writeJson(w, posts);
  return w.take() + "\n";
}

}  // namespace

PostStore::PostStore(std::filesystem::path folder, Clock clock, bool recover)
    : file_(std::move(folder) / kFileName),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      shared_(file_, OwnFileKind{kUnreadablePrefix, kLargestFile}) {
  // Set before load, so the first read already runs with it. The function captures this, so the
  // store has to stay at one address.
  shared_.setClock(
      [this] { return std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count(); });
  load(recover);
}

void PostStore::load(bool recover) {
  try {
    auto read = shared_.read<std::vector<SocialPost>>(decodePosts);
    noteSetAside(read);
    if (read) posts_ = std::move(*read);
  } catch (const std::exception& e) {
    // Left as it is; saves refuse to go over it.
    qCWarning(Log::app()).noquote() << "posts.json can't be read or set aside; it is left as it is:"
                                    << QString::fromStdString(printable(e.what()));
    return;
  }
  // A post still marked posting was cut off with its outcome unknown, so it becomes unconfirmed
  // rather than scheduled, which could publish it twice. Without recover such posts keep their
  // status.
  if (!recover) return;
  bool recovered = false;
  for (auto& post : posts_) {
    if (post.status != SocialPost::Status::posting) continue;
    post.status = SocialPost::Status::unconfirmed;
    post.error = std::string(kRecoveredError);
    post.progress.reset();
    recovered = true;
  }
  if (recovered) save();
}

void PostStore::noteSetAside(const OwnFileState& read) {
  if (!read.wasSetAside()) return;
  setAsideNote_ = read.note();
  qCWarning(Log::app()).noquote() << QString::fromStdString(setAsideNote_);
}

// Empties the note as it hands it over, so each one is told once.
std::string PostStore::takeSetAsideNote() { return std::exchange(setAsideNote_, std::string()); }

// The file's version wins for a post both lists have, except that progress it lacks is filled in.
// With A in theirs, and A at 0.4 and B in mine, the result is A at 0.4 followed by B.
std::vector<SocialPost> PostStore::merged(std::vector<SocialPost> theirs, const std::vector<SocialPost>& mine) {
  for (const SocialPost& p : mine) {
    const auto same = std::ranges::find(theirs, p.id, &SocialPost::id);
    if (same == theirs.end())
      theirs.push_back(p);  // added here and not saved yet: posts are never removed
    else if (!same->progress && p.progress)
      same->progress = p.progress;  // shown here while it uploads, never saved on its own
  }
  return theirs;
}

// May replace the list although it is const, so references into an earlier result don't outlast
// another call that finds the file changed.
const std::vector<SocialPost>& PostStore::posts() const {
  if (!shared_.changedSinceSeen()) return posts_;
  try {
    auto read = shared_.read<std::vector<SocialPost>>(decodePosts);
    auto* self = const_cast<PostStore*>(this);
    self->noteSetAside(read);
    std::vector<SocialPost> now = merged(read.content.value_or(std::vector<SocialPost>{}), posts_);
    if (now != posts_) {
      posts_ = std::move(now);
      // Told from the event loop: the caller may be walking the list.
      QMetaObject::invokeMethod(
          self, [self] { emit self->postsChanged(); }, Qt::QueuedConnection);
    }
  } catch (const std::exception&) {
    // Unreadable now: the posts as last read stay.
  }
  return posts_;
}

void PostStore::setPosts(std::vector<SocialPost> posts) {
  if (posts == posts_) return;
  posts_ = std::move(posts);
  emit postsChanged();
}

bool PostStore::commit(const std::function<void(std::vector<SocialPost>&)>& apply) {
  try {
    std::vector<SocialPost> made;
    const auto read = shared_.change<std::vector<SocialPost>>(
        decodePosts, [&](const std::optional<std::vector<SocialPost>>& now) -> std::optional<std::string> {
          // With the file unchanged, the list in memory is the base, so edits held since a failed
          // save are written by the next one that works.
          made = shared_.changedSinceSeen() ? merged(now.value_or(std::vector<SocialPost>{}), posts_) : posts_;
          apply(made);
          return encodePosts(made);
        });
    noteSetAside(read);
    if (made != posts_) {
      // Assigned before the signal, so that a listener calling posts() sees the new list.
      posts_ = std::move(made);
      emit postsChanged();
    }
    setSaveProblem(std::nullopt);
    return true;
  } catch (const std::exception& e) {
    const std::string why = printable(e.what());
    qCCritical(Log::app()).noquote() << "Saving posts failed:" << QString::fromStdString(why);
    std::vector<SocialPost> held = posts_;  // the list in memory keeps the change for this run
    // The edit runs again, this time on a copy of the list in memory, because the result made for
    // the file is dropped.
    apply(held);
    if (held != posts_) {
      posts_ = std::move(held);
      emit postsChanged();
    }
    setSaveProblem("Brevanto couldn't save your posts, so this change may be lost when it quits: " + why);
    return false;
  }
}

bool PostStore::save() {
  return commit([](std::vector<SocialPost>&) {});
}

void PostStore::setSaveProblem(std::optional<std::string> problem) {
  if (problem == saveProblem_) return;
  saveProblem_ = std::move(problem);
  emit saveProblemChanged();
}

// The pointer leads into the stored list; use it before any call that may replace or grow that
// list.
const SocialPost* PostStore::post(std::string_view id) const {
  for (const auto& p : posts())
    if (p.id == id) return &p;
  return nullptr;
}

void PostStore::add(SocialPost post) {
  // Copied, not moved, since commit may run this a second time after a failed write.
  commit([&](std::vector<SocialPost>& posts) { posts.push_back(post); });
}

// True means the post was found, not that it was saved; a failed write shows only as the save
// problem.
bool PostStore::update(std::string_view id, const Change& change) {
  if (!post(id)) return false;
  commit([&](std::vector<SocialPost>& posts) {
    // Looked up again because commit may hand over a freshly merged list, not the one checked
    // above.
    const auto found = std::ranges::find(posts, id, &SocialPost::id);
    if (found == posts.end()) return;
    change(*found);
    if (found->progress)
      found->progress = std::isfinite(*found->progress) ? std::clamp(*found->progress, 0.0, 1.0) : 0.0;
  });
  return true;
}

bool PostStore::replace(SocialPost post) {
  const std::string id = post.id;
  return update(id, [&](SocialPost& stored) { stored = std::move(post); });
}

void PostStore::setProgress(std::string_view id, std::optional<double> progress) {
  (void)posts();  // as the file holds it now
  const auto at = std::ranges::find(posts_, id, &SocialPost::id);
  SocialPost* found = at == posts_.end() ? nullptr : &*at;
  if (!found) return;
  // 1.2 becomes 1.0 and NaN becomes 0. NaN would pass through clamp and never equal itself, so the
  // comparison below would signal on every call.
  if (progress) progress = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
  if (found->progress == progress) return;
  found->progress = progress;
  emit postsChanged();
}

// Gives the times rather than a count, so the caller can apply its own window. An account with a
// live, a scheduled and a canceled post yields two. Pass a post's own id as excluding to keep it
// from counting against itself.
std::vector<std::chrono::system_clock::time_point> PostStore::postTimes(
    std::string_view accountID, std::optional<std::string_view> excluding) const {
  std::vector<std::chrono::system_clock::time_point> times;
  for (const auto& p : posts()) {
    if (p.accountID != accountID || !countsTowardsLimit(p.status)) continue;
    if (excluding && p.id == *excluding) continue;
    times.push_back(p.when());
  }
  return times;
}

// Goes through update so that the status reaches the file: it is what load looks for after a run
// that ended mid-post.
bool PostStore::markPosting(std::string_view id) {
  return update(id, [](SocialPost& p) {
    p.status = SocialPost::Status::posting;
    p.error.reset();
    p.progress = 0;
  });
}

bool PostStore::failSignInMissing(std::string_view id) {
  return update(id, [](SocialPost& p) {
    p.status = SocialPost::Status::failed;
    p.error = "Connect this account again (its sign-in is missing).";
  });
}

bool PostStore::fail(std::string_view id, const std::vector<std::string>& problems) {
  std::string joined;
  for (const auto& problem : problems) {
    if (!joined.empty()) joined += ' ';
    joined += problem;
  }
  return update(id, [&](SocialPost& p) {
    p.status = SocialPost::Status::failed;
    p.error = joined;
  });
}

bool PostStore::fail(std::string_view id, const PublishError& error) {
  return update(id, [&](SocialPost& p) {
    p.progress.reset();
    p.error = error.sentence();
    p.status =
        error.kind() == PublishError::Kind::unconfirmed ? SocialPost::Status::unconfirmed : SocialPost::Status::failed;
  });
}

bool PostStore::fail(std::string_view id, const std::exception& error) {
  // Callers that caught a plain std::exception still get the unconfirmed outcome this way; the
  // dereferenced type picks the PublishError overload, so this doesn't call itself.
  if (const auto* publish = dynamic_cast<const PublishError*>(&error)) return fail(id, *publish);
  return update(id, [&](SocialPost& p) {
    p.status = SocialPost::Status::failed;
    p.progress.reset();
    p.error = std::string(error.what());
  });
}

bool PostStore::cancelDisconnected(std::string_view id) {
  return update(id, [](SocialPost& p) {
    p.status = SocialPost::Status::canceled;
    p.error = "The account was disconnected.";
  });
}

// The status stays as it is; only the relay's record goes and the reason is noted. clearRelayInfo
// does the same without leaving a message.
bool PostStore::dropRelayCopy(std::string_view id) {
  return update(id, [](SocialPost& p) {
    p.cloud.reset();
    p.error = "Your relay no longer has this post; Brevanto will send it from this computer.";
  });
}

bool PostStore::clearRelayInfo(std::string_view id) {
  return update(id, [](SocialPost& p) { p.cloud.reset(); });
}

RelayScheduler::Applied PostStore::applyRelayStatus(std::string_view id, const RelayScheduler::Record& record) {
  RelayScheduler::Applied applied;
  // Taken once, so a repeated run of the edit after a failed save uses the same moment. With no
  // post of this id, the result stays default-constructed.
  const auto now = clock_();
  update(id, [&](SocialPost& p) { applied = RelayScheduler::apply(record, p, now); });
  return applied;
}

}  // namespace brevanto
