#pragma once
// Thread: main. The publish sheet's work: one finished video turned into posts on
// the person's connected accounts. The person picks accounts (each gets a card, a
// whole post of its own), writes one shared title, text and hashtag line that every
// chosen card takes, picks when, and sends: every card goes to the post scheduler,
// which stores and runs it. The sheet never talks to a platform itself and never
// writes posts.json. The model outlives its window: it is kept by whoever opened it
// for as long as its work runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "publishing/SocialPost.h"

namespace brevanto {

class PostScheduler;

class PublishSheetModel : public QObject {
  Q_OBJECT

 public:
  using Time = std::chrono::system_clock::time_point;

  // The raw value is also the label of the segmented control.
  enum class When { now, later, next };
  static std::string_view label(When when);

  // The platforms whose posts this machine publishes itself.
  static bool postable(SocialPlatform platform);
  // "Connect an account first in Settings › Accounts (" the postable platforms " work today).".
  static std::string noAccountsText();
  static constexpr std::string_view kQueued = "Queued. Brevanto posts them at their time; follow them in Posts.";
  static constexpr std::string_view kNoThumbnail = "None yet: export with a cover frame, or make one.";
  static constexpr std::string_view kThumbnailUse = "Used where the platform takes one (YouTube, Vimeo).";

  struct Environment {
    std::function<Time()> now;
    // The video's length in seconds; throws when the file can't be read as video.
    // Runs on a worker thread.
    std::function<double(const std::filesystem::path&)> probe;
  };

  PublishSheetModel(PostScheduler& publisher, std::filesystem::path file,
                    std::optional<std::filesystem::path> projectPath, Environment environment = {},
                    QObject* parent = nullptr);

  PostScheduler& publisher() const { return publisher_; }
  const std::filesystem::path& file() const { return file_; }
  const std::optional<std::filesystem::path>& projectPath() const { return projectPath_; }

  // The connected accounts this machine can post to, in stored order.
  std::vector<SocialAccount> postableAccounts() const;
  // The shared hashtags as typed, split at spaces and commas, number signs trimmed.
  static std::vector<std::string> tags(std::string_view hashtags);
  // How a privacy level reads in the card's picker.
  static std::string privacyLabel(std::string_view level);

  const std::vector<std::string>& selected() const { return selected_; }
  bool isSelected(std::string_view id) const;
  // An account chip: off when on; on with a fresh card from the shared fields.
  void toggle(const std::string& accountID);

  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  const std::string& hashtags() const { return hashtags_; }
  // Each change copies the three shared fields onto every chosen card.
  void setTitle(std::string title);
  void setText(std::string text);
  void setHashtags(std::string hashtags);

  // The account's card, or a new one when it has none (which is not stored).
  SocialPost card(const std::string& accountID) const;
  void setCard(const std::string& accountID, SocialPost card);

  struct Counter {
    std::size_t count = 0;
    int limit = 0;
    bool over() const { return int(count) > limit; }
  };
  // The characters of the body the platform will receive against its limit.
  Counter counter(const std::string& accountID) const;
  // The card's rule problems, then what the scheduler said at the last sending.
  std::vector<std::string> cardProblems(const std::string& accountID) const;

  When when() const { return when_; }
  void setWhen(When when);
  Time at() const { return at_; }
  void setAt(Time at);
  // When a card sent now would be scheduled; none: at once.
  std::optional<Time> scheduledAt(const SocialPost& card) const;

  std::optional<double> seconds() const { return seconds_; }
  bool sending() const { return sending_; }
  bool done() const { return done_; }
  const std::optional<std::filesystem::path>& thumbnail() const { return thumbnail_; }

  // Measures the video and finds the project's thumbnail; run once the sheet shows.
  void prepare();
  // Sends every chosen card to the scheduler, one after another. The accepted leave
  // the selection; all accepted: done.
  void send();
  // The picture new cards take, given to every chosen card now.
  void useThumbnail(const std::filesystem::path& picture);

 signals:
  void changed();

 private:
  SocialPost newPost(const SocialAccount& account) const;
  void applySharedFields();
  void setSeconds(std::optional<double> seconds);

  PostScheduler& publisher_;
  std::filesystem::path file_;
  std::optional<std::filesystem::path> projectPath_;
  Environment env_;
  std::vector<std::string> selected_;
  std::map<std::string, SocialPost, std::less<>> cards_;
  std::string title_, text_, hashtags_;
  When when_ = When::now;
  Time at_;
  std::optional<double> seconds_;
  std::map<std::string, std::vector<std::string>, std::less<>> problems_;
  bool sending_ = false;
  bool done_ = false;
  std::optional<std::filesystem::path> thumbnail_;
};

}  // namespace brevanto
