#include "publishing/PostStore.h"

#include <algorithm>
#include <cmath>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonWriter.h"
#include "foundation/Text.h"
#include "foundation/UnreadableFile.h"
#include "log/Log.h"
#include "publishing/SocialRequest.h"

namespace brevanto {

namespace {

constexpr std::string_view kUnreadablePrefix = "posts-unreadable-";

bool countsTowardsLimit(SocialPost::Status status) {
  using S = SocialPost::Status;
  return status == S::scheduled || status == S::posting || status == S::live || status == S::unconfirmed;
}

}  // namespace

PostStore::PostStore(std::filesystem::path folder, Clock clock, bool recover)
    : file_(std::move(folder) / kFileName),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
  load(recover);
}

void PostStore::load(bool recover) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return;
  std::string bytes;
  try {
    bytes = readFile(file_, ReadBounds(kLargestFile));
  } catch (const FileError& e) {
    if (e.notFound()) return;
    qCWarning(Log::app()).noquote() << "posts.json can't be read; it is kept aside before posts are saved again:"
                                    << QString::fromStdString(printable(e.what()));
    setAsidePending_ = true;
    return;
  }
  try {
    const Json j = parseJson(bytes);
    if (!j.is_array()) throw DecodingError::typeMismatch("an array");
    std::vector<SocialPost> list;
    list.reserve(j.size());
    forEachPosition(j.size(), [&](std::size_t i) { list.push_back(SocialPost::fromJson(j[i])); });
    posts_ = std::move(list);
  } catch (const JsonError& e) {
    qCWarning(Log::app()).noquote() << "posts.json doesn't read; it is kept aside before posts are saved again:"
                                    << QString::fromStdString(printable(e.what()));
    setAsidePending_ = true;
    unreadableBytes_ = std::move(bytes);
    return;
  }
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

void PostStore::setPosts(std::vector<SocialPost> posts) {
  if (posts == posts_) return;
  posts_ = std::move(posts);
  emit postsChanged();
}

bool PostStore::save() {
  try {
    std::filesystem::create_directories(file_.parent_path());
    if (setAsidePending_) {
      const auto unix = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
      const auto kept = setAsideUnreadableFile(
          file_, kUnreadablePrefix,
          unreadableBytes_ ? std::optional<std::string_view>(*unreadableBytes_) : std::nullopt, unix);
      qCWarning(Log::app()).noquote() << "The unreadable posts.json was kept as"
                                      << QString::fromStdString(kept.filename().string());
      setAsidePending_ = false;
      unreadableBytes_.reset();
    }
    JsonWriter w(JsonWriter::Style::pretty);
    writeJson(w, posts_);
    writeFileAtomically(file_, w.take() + "\n");
    setSaveProblem(std::nullopt);
    return true;
  } catch (const std::exception& e) {
    const std::string why = printable(e.what());
    qCCritical(Log::app()).noquote() << "Saving posts failed:" << QString::fromStdString(why);
    setSaveProblem("Brevanto couldn't save your posts, so this change may be lost when it quits: " + why);
    return false;
  }
}

void PostStore::setSaveProblem(std::optional<std::string> problem) {
  if (problem == saveProblem_) return;
  saveProblem_ = std::move(problem);
  emit saveProblemChanged();
}

const SocialPost* PostStore::post(std::string_view id) const {
  for (const auto& p : posts_)
    if (p.id == id) return &p;
  return nullptr;
}

SocialPost* PostStore::find(std::string_view id) {
  for (auto& p : posts_)
    if (p.id == id) return &p;
  return nullptr;
}

void PostStore::add(SocialPost post) {
  posts_.push_back(std::move(post));
  emit postsChanged();
  save();
}

bool PostStore::update(std::string_view id, const Change& change) {
  SocialPost* found = find(id);
  if (!found) return false;
  change(*found);
  if (found->progress) found->progress = std::isfinite(*found->progress) ? std::clamp(*found->progress, 0.0, 1.0) : 0.0;
  emit postsChanged();
  save();
  return true;
}

bool PostStore::replace(SocialPost post) {
  const std::string id = post.id;
  return update(id, [&](SocialPost& stored) { stored = std::move(post); });
}

void PostStore::setProgress(std::string_view id, std::optional<double> progress) {
  SocialPost* found = find(id);
  if (!found) return;
  if (progress) progress = std::isfinite(*progress) ? std::clamp(*progress, 0.0, 1.0) : 0.0;
  if (found->progress == progress) return;
  found->progress = progress;
  emit postsChanged();
}

std::vector<std::chrono::system_clock::time_point> PostStore::postTimes(
    std::string_view accountID, std::optional<std::string_view> excluding) const {
  std::vector<std::chrono::system_clock::time_point> times;
  for (const auto& p : posts_) {
    if (p.accountID != accountID || !countsTowardsLimit(p.status)) continue;
    if (excluding && p.id == *excluding) continue;
    times.push_back(p.when());
  }
  return times;
}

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
  const auto now = clock_();
  update(id, [&](SocialPost& p) { applied = RelayScheduler::apply(record, p, now); });
  return applied;
}

}  // namespace brevanto
