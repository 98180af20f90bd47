/*
 * Carries out the composer's actions on a ChatModel. The functions that edit something copy the
 * member out of the chat, change the copy and hand it back through its setter, so the draft, the
 * attachments and their notes live in the chat alone and nothing is kept here between calls.
 * sendButton judges the same members through isEmpty.
 */
#include "chatpanel/ComposerActions.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>

#include "assistant/chat/ChatAttachment.h"
#include "assistant/chat/ChatModel.h"
#include "foundation/Text.h"

namespace brevanto::ComposerActions {

namespace {

// The error_code overload makes a file that is missing or can't be examined count as false instead
// of throwing.
bool isRegularFile(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

}  // namespace

bool attach(ChatModel& chat, const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> attached = chat.composerAttachments();
  const std::size_t before = attached.size();
  for (const auto& file : files) {
    if (!ChatAttachment::kindOf(file) || !isRegularFile(file)) continue;
    // The search runs over the growing copy, so a file named twice in `files` goes in once. Paths
    // compare as spelled, not by the file they lead to.
    if (std::ranges::find(attached, file) != attached.end()) continue;
    attached.push_back(file);
  }
  if (attached.size() == before) return false;
  chat.setComposerAttachments(std::move(attached));
  return true;
}

bool sendDraft(ChatModel& chat) {
  // Text and files are copied out here because the setters below empty the members they come from.
  const std::string text(trimWhitespace(chat.composerDraft()));
  if (text.empty() && chat.composerAttachments().empty()) return false;
  std::vector<std::filesystem::path> files = chat.composerAttachments();
  std::string note;
  const auto& notes = chat.attachmentNotes();
  for (const auto& file : files) {
    const auto it = notes.find(file);
    if (it == notes.end()) continue;
    if (!note.empty()) note += '\n';
    note += it->second;
  }
  chat.setComposerDraft({});
  chat.send(text, files, note);
  chat.setComposerAttachments({});
  std::map<std::filesystem::path, std::string> kept = chat.attachmentNotes();
  bool dropped = false;
  // `|=` runs the erase for each file, where `||` would stop erasing after the first hit.
  for (const auto& file : files) dropped |= kept.erase(file) > 0;
  if (dropped) chat.setAttachmentNotes(std::move(kept));
  return true;
}

void removeAttachment(ChatModel& chat, const std::filesystem::path& file) {
  std::vector<std::filesystem::path> attached = chat.composerAttachments();
  std::erase(attached, file);
  chat.setComposerAttachments(std::move(attached));
}

void insertReference(ChatModel& chat, std::string_view reference) {
  std::string draft = chat.composerDraft();
  // "Cut" and "@2" give "Cut @2 ", and a further "@3" gives "Cut @2 @3 ". Only a space counts, so
  // a draft ending in a line break gets one too.
  if (!draft.empty() && draft.back() != ' ') draft += ' ';
  draft += reference;
  draft += ' ';
  chat.setComposerDraft(std::move(draft));
}

bool isEmpty(const ChatModel& chat) {
  return trimWhitespace(chat.composerDraft()).empty() && chat.composerAttachments().empty();
}

SendButton sendButton(const ChatModel& chat) {
  const bool empty = isEmpty(chat);
  if (chat.isWorking()) return empty ? SendButton::stop : SendButton::steer;
  return empty ? SendButton::sendDisabled : SendButton::send;
}

}  // namespace brevanto::ComposerActions
