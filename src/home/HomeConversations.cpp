/*
 * Turns start-screen chats into JSON files and back, and keeps the list of their summaries in step
 * with those files. Two field tables drive both directions of the JSON, so reading and writing
 * share one set of keys. Reading goes from a file name to an id and then through load, which
 * decodes the whole conversation; writing goes through writeConversation, which save and rename
 * share. Each change of the list ends in setSummaries, the one place that stores it and emits the
 * signal.
 */
#include "home/HomeConversations.h"

#include <algorithm>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/JsonFields.h"
#include "foundation/Text.h"
#include "log/Log.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// These words are written to the files and matched again in chatItem, so after changing one,
// entries saved under the old word would no longer restore.
constexpr std::string_view kUser = "user";
constexpr std::string_view kAssistant = "assistant";
constexpr std::string_view kTool = "tool";
constexpr std::string_view kChoices = "choices";
constexpr std::string_view kError = "error";

using Item = HomeConversation::SavedItem;

const auto kItemFields = std::tuple{
    field("kind", &Item::kind), field("text", &Item::text),       field("detail", &Item::detail),
    field("ok", &Item::ok),     field("options", &Item::options),
};

struct LengthRange {
  static constexpr double lowest = 0;
  static constexpr double highest = HomeConversation::kLongestSeconds;
};
// A target length above zero and at most a day: the start screen turns it into
// whole seconds and words, so a value the program never writes is refused here.
struct LengthCodec {
  // The range starts at 0, yet 0 itself is no length, so a check after the bounded read turns it
  // away: 0 throws, 0.5 passes it.
  static double decode(const Json& j) {
    const double v = BoundedReal<LengthRange>::decode(j);
    if (v <= 0) throw DecodingError::outOfRange(LengthRange::lowest, LengthRange::highest);
    return v;
  }
  static Json encode(double v) { return encodeReal(v); }
};

using Conversation = HomeConversation;
const auto kConversationFields = std::tuple{
    field("id", &Conversation::id),
    field("title", &Conversation::title),
    field("titleIsCustom", &Conversation::titleIsCustom),
    field("createdAt", &Conversation::createdAt, InternetDateCodec{}),
    field("updatedAt", &Conversation::updatedAt, InternetDateCodec{}),
    field("items", &Conversation::items),
    field("history", &Conversation::history),
    field("draft", &Conversation::draft),
    field("directionID", &Conversation::directionID),
    field("formatID", &Conversation::formatID),
    field("archive", &Conversation::archive),
    field("lengthSeconds", &Conversation::lengthSeconds, LengthCodec{}),
    field("aspect", &Conversation::aspect),
    field("cameraOn", &Conversation::cameraOn),
    field("composerText", &Conversation::composerText),
};

// Newest first; equal times keep their order.
void sortNewestFirst(std::vector<HomeConversations::Summary>& summaries) {
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
}

// The id a conversation file is named after: "<ID>.json" with the id in its
// upper-case form; none for any other name.
std::optional<Uuid> idOfFileName(const fs::path& name) {
  if (name.extension() != ".json") return std::nullopt;
  const std::string stem = name.stem().string();
  // The id is turned back into text and compared with the stem, so a name that parses but is
  // spelled differently, such as one in lower case, is refused. An id returned here leads fileOf
  // back to this same name.
  auto id = Uuid::parse(stem);
  if (!id || id->text() != stem) return std::nullopt;
  return id;
}

void writeConversation(const fs::path& folder, const fs::path& file, const HomeConversation& conversation) {
  std::error_code error;
  // A folder that already exists is no error here, so this can run before each write.
  fs::create_directories(folder, error);
  if (error)
    throw FileError("Couldn't make the folder " + folder.string() + ": " + error.message() + ".", error.value());
  // The argument is encoded in full before the write is called, so a conversation that can't be
  // encoded throws while the old file is still untouched.
  writeFileAtomically(file, conversation.encoded());
}

}  // namespace

// ---- saved items ---------------------------------------------------------------------

std::optional<Item> Item::of(const ChatModel::Item& item) {
  using I = ChatModel::Item;
  // The branch is picked at compile time by the type of the alternative. A kind added to the chat
  // later falls into the last branch and goes unsaved, without a compile error, until it gets a
  // branch here and one in chatItem.
  return std::visit(
      [](const auto& kind) -> std::optional<Item> {
        using K = std::decay_t<decltype(kind)>;
        Item saved;
        if constexpr (std::is_same_v<K, I::User>) {
          saved.kind = kUser;
          saved.text = kind.text;
        } else if constexpr (std::is_same_v<K, I::Assistant>) {
          saved.kind = kAssistant;
          saved.text = kind.text;
        } else if constexpr (std::is_same_v<K, I::Tool>) {
          saved.kind = kTool;
          saved.text = kind.title;
          saved.detail = kind.detail;
          // A tool still without an outcome is stored as false and chatItem gives false back, so
          // the open state does not survive a save.
          saved.ok = kind.ok.value_or(false);
        } else if constexpr (std::is_same_v<K, I::Choices>) {
          saved.kind = kChoices;
          saved.text = kind.question;
          saved.options = kind.options;
        } else if constexpr (std::is_same_v<K, I::Error>) {
          saved.kind = kError;
          saved.text = kind.text;
        } else {
          return std::nullopt;  // confirmation cards and next steps belong to their moment
        }
        return saved;
      },
      item.kind);
}

// Only the kind decides whether an entry restores: a tool without ok becomes false, and choices
// without options get an empty list.
std::optional<ChatModel::Item> Item::chatItem() const {
  using I = ChatModel::Item;
  I item;
  if (kind == kUser)
    item.kind = I::User{text};
  else if (kind == kAssistant)
    item.kind = I::Assistant{text};
  else if (kind == kTool)
    item.kind = I::Tool{text, detail, ok.value_or(false)};
  else if (kind == kChoices)
    item.kind = I::Choices{text, options.value_or(std::vector<std::string>{})};
  else if (kind == kError)
    item.kind = I::Error{text};
  else
    return std::nullopt;
  return item;
}

Item Item::fromJson(const Json& j) { return decodeFields<Item>(j, kItemFields); }
Json Item::toJson() const { return encodeFields(*this, kItemFields); }

// ---- conversations ---------------------------------------------------------------------

HomeConversation HomeConversation::fromJson(const Json& j) {
  return decodeFields<HomeConversation>(j, kConversationFields);
}
Json HomeConversation::toJson() const { return encodeFields(*this, kConversationFields); }
std::string HomeConversation::encoded() const { return dumpPretty(toJson()); }

// Works on a copy that takes the other's save time, then compares the very text the files would
// hold. The id and the creation time still count.
bool HomeConversation::sameContent(const HomeConversation& other) const {
  HomeConversation copy = *this;
  copy.updatedAt = other.updatedAt;
  // An encoding that throws leaves its side empty, so a conversation that can't be encoded never
  // equals one that can.
  std::optional<std::string> mine, theirs;
  try {
    mine = copy.encoded();
  } catch (const JsonError&) {
  }
  try {
    theirs = other.encoded();
  } catch (const JsonError&) {
  }
  return mine == theirs;
}

// ---- the store ---------------------------------------------------------------------------

HomeConversations::HomeConversations(fs::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
  reload();
}

fs::path HomeConversations::fileOf(const Uuid& id) const { return folder_ / (id.text() + ".json"); }

void HomeConversations::reload() {
  std::vector<Summary> found;
  std::error_code error;
  // With the error code a missing folder doesn't throw: the loop is skipped and the list comes out
  // empty. An error while advancing ends the loop and keeps what was found so far.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const auto id = idOfFileName(it->path().filename());
    if (!id) continue;
    auto conversation = load(*id);
    if (!conversation) continue;
    found.push_back({conversation->id, conversation->title, conversation->updatedAt});
  }
  sortNewestFirst(found);
  setSummaries(std::move(found));
}

std::optional<HomeConversation> HomeConversations::load(const Uuid& id) const {
  try {
    auto conversation = readJsonFile<HomeConversation>(fileOf(id), ReadBounds(kLargestFileBytes, folder_));
    // A file copied under another conversation's name would otherwise stand twice.
    if (conversation.id != id) return std::nullopt;
    return conversation;
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> HomeConversations::save(const HomeConversation& conversation) {
  std::optional<std::string> failure;
  try {
    writeConversation(folder_, fileOf(conversation.id), conversation);
  } catch (const Error& e) {
    failure = e.what();
    qCCritical(Log::app()).noquote() << QString::fromStdString(std::string(kCouldNotSave) + *failure);
  }
  std::vector<Summary> next;
  next.reserve(summaries_.size() + 1);
  // The old entry of this id is left out and a fresh one added at the end, so an id stands once.
  // As the sort is stable, a conversation saved in the same second as a listed one comes after it.
  for (const Summary& s : summaries_)
    if (s.id != conversation.id) next.push_back(s);
  next.push_back({conversation.id, conversation.title, conversation.updatedAt});
  sortNewestFirst(next);
  setSummaries(std::move(next));
  return failure;
}

bool HomeConversations::rename(const Uuid& id, std::string_view title) {
  const std::string trimmed(trimWhitespace(title));
  if (trimmed.empty()) return false;
  // The whole conversation is read because the file is written back whole and a summary holds too
  // little for that. updatedAt stays as it was, so the entry keeps its place and the list needs no
  // sorting.
  auto stored = load(id);
  if (!stored) return false;
  stored->title = trimmed;
  stored->titleIsCustom = true;
  try {
    writeConversation(folder_, fileOf(id), *stored);
  } catch (const Error& e) {
    // The list keeps the title the file still has.
    qCCritical(Log::app()).noquote() << QString::fromStdString(std::string(kCouldNotRename) + e.what());
    return false;
  }
  auto next = summaries_;
  for (Summary& s : next)
    if (s.id == id) s.title = trimmed;
  setSummaries(std::move(next));
  return true;
}

void HomeConversations::remove(const Uuid& id) {
  std::error_code ignored;
  // The error code keeps a failed removal from throwing. The summary goes whatever the outcome; a
  // file that stayed can be listed again by the next reload.
  fs::remove(fileOf(id), ignored);
  auto next = summaries_;
  std::erase_if(next, [&](const Summary& s) { return s.id == id; });
  setSummaries(std::move(next));
}

void HomeConversations::setSummaries(std::vector<Summary> summaries) {
  // An equal list sends no signal, for example after a reload that found the same summaries in the
  // same order.
  if (summaries == summaries_) return;
  summaries_ = std::move(summaries);
  emit summariesChanged();
}

}  // namespace brevanto
