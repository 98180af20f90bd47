#pragma once
// Thread: main. What the chat panel's composer does with the chat's composer
// members: attaching files, sending the draft with its files and their notes,
// taking a file off, putting a timeline reference into the draft, and which of its
// four faces the send button shows. The views only call these.

#include <filesystem>
#include <string_view>
#include <vector>

namespace brevanto {

class ChatModel;

namespace ComposerActions {

// Appends, in the given order, each regular file of a kind (picture, sound or video,
// told by its extension) that is not attached yet. Folders, devices, pipes and files
// of no kind are left out without a word. Whether any was added.
bool attach(ChatModel& chat, const std::vector<std::filesystem::path>& files);

// Sends the trimmed draft with the attached files and, joined by line breaks in the
// order of the files, the notes of those that have one; then empties the draft and
// the strip and drops the sent files' notes (their labels stay). A blank draft
// without files sends nothing and keeps its white space. Whether it sent.
bool sendDraft(ChatModel& chat);

// Takes every entry of `file` off the strip, the others keeping their order.
void removeAttachment(ChatModel& chat, const std::filesystem::path& file);

// Appends the reference and one space to the draft, with a space before it unless
// the draft is empty or already ends with one.
void insertReference(ChatModel& chat, std::string_view reference);

// The send button's four faces.
enum class SendButton { stop, steer, send, sendDisabled };
SendButton sendButton(const ChatModel& chat);
// Whether the draft is blank and nothing is attached.
bool isEmpty(const ChatModel& chat);

}  // namespace ComposerActions

}  // namespace brevanto
