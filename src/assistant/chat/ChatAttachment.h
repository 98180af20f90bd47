#pragma once
// Thread: any for the kind test and the texts; attach() runs its file work on a
// worker thread and resumes on the caller's. A file the person attached to a chat
// message: copied into the project's assets folder, measured, and described to the
// model in a note after the person's text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

namespace brevanto {

class ToolRegistry;

struct ChatAttachment {
  enum class Kind { image, audio, video };

  Kind kind = Kind::image;
  std::filesystem::path path;  // the copy inside the project
  std::optional<std::pair<double, double>> pixelSize;
  std::optional<double> durationMs;

  bool operator==(const ChatAttachment&) const = default;

  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> kindFromRaw(std::string_view raw);
  // From the file name's extension alone; nothing for other files.
  static std::optional<Kind> kindOf(const std::filesystem::path& file);

  // Copies each file of a kind into the project's assets folder, one after another,
  // and measures the copies; files of no kind are skipped. Fails with the first
  // copy's failure (copies made so far stay).
  static QCoro::Task<std::vector<ChatAttachment>> attach(std::vector<std::filesystem::path> files,
                                                         std::filesystem::path project);
  // The same work, on the calling thread.
  static std::vector<ChatAttachment> attachNow(const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& project);

  static std::optional<std::uintmax_t> fileSize(const std::filesystem::path& file);
  static std::optional<std::pair<double, double>> imagePixelSize(const std::filesystem::path& file);

  std::string noteLine() const;
  // The note after the person's text: the copies, and the tools of the registry
  // that place such files.
  static std::string note(const std::vector<ChatAttachment>& attachments, const ToolRegistry& tools);
  static std::string message(const std::string& text, const std::vector<ChatAttachment>& attachments,
                             const ToolRegistry& tools);
};

}  // namespace brevanto
