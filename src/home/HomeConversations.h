#pragma once
// Thread: main. The start screen's saved chats: one JSON file per conversation,
// named "<ID>.json" after its upper-case id, in a folder of the application data,
// and the list of their summaries, newest first, that the start screen shows. The
// list is read from the folder once (and on reload) and patched in memory by every
// save, rename and removal, so the folder is not listed again after each save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "assistant/chat/ChatModel.h"
#include "assistant/llm/LLMMessage.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "model/project/Manifest.h"

namespace brevanto {

// One saved start-screen chat, stored as one JSON object with sorted keys.
struct HomeConversation {
  using Date = Manifest::Date;

  // One visible entry of the chat: "user", "assistant", "tool", "choices" or
  // "error". Confirmation cards and next-step suggestions are not saved.
  struct SavedItem {
    std::string kind;
    std::string text;  // the message, the tool's title or the question
    std::optional<std::string> detail;
    std::optional<bool> ok;
    std::optional<std::vector<std::string>> options;

    // The saved form of a chat item; none for the kinds that are not saved. A
    // saved tool always carries `ok` (false while it had no outcome).
    static std::optional<SavedItem> of(const ChatModel::Item& item);
    // The chat item it restores to, under a new id; none for an unknown kind.
    std::optional<ChatModel::Item> chatItem() const;

    static SavedItem fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const SavedItem&) const = default;
  };

  Uuid id;
  std::string title;
  std::optional<bool> titleIsCustom;  // true once the person named it
  Date createdAt{};
  Date updatedAt{};
  std::vector<SavedItem> items;
  std::vector<LLMMessage> history;
  std::optional<StoredJson> draft;  // the script draft, in its own JSON form
  std::optional<std::string> directionID;
  std::optional<std::string> formatID;
  std::optional<bool> archive;
  double lengthSeconds = 60;
  std::string aspect = "16:9";
  bool cameraOn = false;
  std::optional<std::string> composerText;

  // The longest target length a stored conversation may carry: a day.
  static constexpr double kLongestSeconds = 86'400;

  // Whether saving this over `other` would change anything but the time of the
  // save: the two encodings compared once updatedAt is the same (two that both
  // fail to encode count as the same).
  bool sameContent(const HomeConversation& other) const;

  // Refuses a missing required key, a wrong type, a date in another form than
  // whole-second internet time, and a length outside (0, a day].
  static HomeConversation fromJson(const Json& j);
  Json toJson() const;
  // The file's text: pretty-printed, keys sorted. Throws EncodingError.
  std::string encoded() const;
  bool operator==(const HomeConversation&) const = default;
};

class HomeConversations : public QObject {
  Q_OBJECT
 public:
  struct Summary {
    Uuid id;
    std::string title;
    HomeConversation::Date updatedAt{};
    bool operator==(const Summary&) const = default;
  };

  // Logged (category "app", error level) with the reason when a write fails.
  static constexpr std::string_view kCouldNotSave = "Couldn't save a home conversation: ";
  static constexpr std::string_view kCouldNotRename = "Couldn't rename a home conversation: ";
  // A conversation file larger than this is not read.
  static constexpr std::uintmax_t kLargestFileBytes = 32'000'000;

  // Keeps the folder and reads it at once.
  explicit HomeConversations(std::filesystem::path folder, QObject* parent = nullptr);

  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<Summary>& summaries() const { return summaries_; }
  // The file that holds (or would hold) the conversation of this id.
  std::filesystem::path fileOf(const Uuid& id) const;

  // Lists the folder again. Only regular files named after their own id
  // ("<ID>.json", the id upper-case, as the file's id says) that read and decode
  // are listed; the others are left where they are.
  void reload();
  // The stored conversation of that id; none when its file is missing, unreadable,
  // too large or does not decode.
  std::optional<HomeConversation> load(const Uuid& id) const;
  // Writes the conversation's file (making the folder first) and puts its summary
  // in the list either way. Returns why the file couldn't be written (also logged);
  // none when it was.
  std::optional<std::string> save(const HomeConversation& conversation);
  // Gives the stored conversation the person's own title, trimmed; a blank title,
  // or a conversation whose file can't be read, changes nothing. When the file
  // can't be written the list keeps the old title. Returns whether it was renamed.
  bool rename(const Uuid& id, std::string_view title);
  // Removes the file (a missing one is no failure) and the summary.
  void remove(const Uuid& id);

 signals:
  void summariesChanged();

 private:
  void setSummaries(std::vector<Summary> summaries);

  std::filesystem::path folder_;
  std::vector<Summary> summaries_;
};

}  // namespace brevanto
