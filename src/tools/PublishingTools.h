#pragma once
// Thread: main. list_social_accounts, connect_social_account, draft_posts,
// list_posts and update_post, the "publishingTools" family: the connected accounts
// and each platform's rules, connecting an account, one exported video drafted as
// one post per account, the queue and history, and changing, cancelling or retrying
// one post. Every read and write goes through the program's post scheduler.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "assistant/AgentTool.h"
#include "publishing/SocialAccounts.h"
#include "publishing/SocialPost.h"

namespace brevanto {

class PostScheduler;
class SecretStore;
class Settings;

struct PublishingTools {
  // The program's scheduler; none where no program keeps one (the tools then say so).
  std::function<PostScheduler*()> scheduler;
  Settings* settings = nullptr;
  SecretStore* secrets = nullptr;
  // The folders a remote caller may post from: the Brevanto folder of the person's
  // videos and every storage location.
  std::function<std::vector<std::filesystem::path>()> libraryRoots;
  // The project folder the call names (the latest without `project`); none when
  // there is none.
  std::function<std::optional<std::filesystem::path>(const Json& arguments, const ToolCallContext& call)> project;
  // Signs in to a platform with the values read from the call ("handle",
  // "app_password", "token", "server"); the provider's own sentence on failure.
  std::function<QCoro::Task<ConnectResult>(SocialPlatform platform, std::map<std::string, std::string> values)> connect;
  // Meta's sign-in: every Page and Instagram account it added, as stored.
  std::function<QCoro::Task<std::vector<SocialAccount>>()> connectMeta;
};

std::vector<AgentTool> publishingTools(PublishingTools services);

namespace publishing_tools {

inline const std::set<std::string> kVideoExtensions{"mp4", "mov", "m4v"};
inline const std::set<std::string> kImageExtensions{"jpg", "jpeg", "png"};
inline const std::set<std::string> kSubtitleExtensions{"srt", "vtt"};

// A time argument: ISO 8601 with a zone (with or without a fraction of a second),
// else a local time "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm" or
// "yyyy-MM-dd HH:mm" in this computer's time zone. Throws ToolError otherwise.
std::chrono::system_clock::time_point parsePostTime(const std::string& text);
// update_post's `at`: none for "now", else parsePostTime.
std::optional<std::chrono::system_clock::time_point> postTimeArgument(const std::string& text);
// Throws ToolError when the file's extension is not allowed, it does not exist, or
// a remote caller names a file outside the roots.
void checkPostFile(const std::filesystem::path& file, bool remote, const std::set<std::string>& allowed,
                   const std::vector<std::filesystem::path>& roots);

}  // namespace publishing_tools

}  // namespace brevanto
