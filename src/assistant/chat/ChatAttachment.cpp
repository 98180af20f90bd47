/*
 * Turns files picked for a chat message into copies inside the project, and into the text that
 * tells the model about them. attach() moves the work to a worker thread, where attachNow() sorts
 * each file by extension, copies it under a name that does not clash, and measures the copy.
 * message() later joins the person's text with note(), which names the tools able to use the files
 * and adds one noteLine() for each. The functions keep no state apart from a shared MIME database.
 */
#include "assistant/chat/ChatAttachment.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <variant>

#include <QCoro/QCoroFuture>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <fmt/format.h>

#include "assistant/ToolRegistry.h"
#include "library/ProjectAssets.h"
#include "platform/media/MediaHeaders.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Extensions the MIME database reads two ways; here they are what a person drops
// on a video editor.
constexpr std::array<std::pair<std::string_view, ChatAttachment::Kind>, 4> kOwnKinds{{
    {"ts", ChatAttachment::Kind::video},
    {"mts", ChatAttachment::Kind::video},
    {"m2ts", ChatAttachment::Kind::video},
    {"m2t", ChatAttachment::Kind::video},
}};

// Looks at the type's own name and then at the types it inherits from, so a type filed under
// another family still counts when an ancestor has the prefix. Video is tried first, then image,
// then audio.
std::optional<ChatAttachment::Kind> kindOfType(const QMimeType& type) {
  const auto is = [&](const QString& prefix) {
    if (type.name().startsWith(prefix)) return true;
    for (const auto& parent : type.allAncestors())
      if (parent.startsWith(prefix)) return true;
    return false;
  };
  if (is(QStringLiteral("video/"))) return ChatAttachment::Kind::video;
  if (is(QStringLiteral("image/"))) return ChatAttachment::Kind::image;
  if (is(QStringLiteral("audio/"))) return ChatAttachment::Kind::audio;
  return std::nullopt;
}

// Changes ASCII letters alone, so the result does not depend on the locale and the bytes of UTF-8
// characters stay as they are.
std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The first four hexadecimal digits of a fresh random id, upper case.
std::string shortId() { return QUuid::createUuid().toString(QUuid::Id128).left(4).toUpper().toStdString(); }

}  // namespace

std::string_view ChatAttachment::rawValue(Kind kind) {
  switch (kind) {
    case Kind::image:
      return "image";
    case Kind::audio:
      return "audio";
    case Kind::video:
      return "video";
  }
  // Reached just for a number outside the enumeration.
  return "image";
}

// Goes through rawValue(), so the two directions cannot drift apart; the match is exact, and
// "Image" gives nothing.
std::optional<ChatAttachment::Kind> ChatAttachment::kindFromRaw(std::string_view raw) {
  for (const auto k : {Kind::image, Kind::audio, Kind::video})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

std::optional<ChatAttachment::Kind> ChatAttachment::kindOf(const fs::path& file) {
  std::string extension = file.extension().string();
  // Covers a name without an extension and one ending in a bare dot, whose extension is "." alone.
  if (extension.size() < 2) return std::nullopt;
  extension = lowered(extension.substr(1));
  for (const auto& [ext, k] : kOwnKinds)
    if (ext == extension) return k;
  // Built on the first call and shared after that, also between worker threads; QMimeDatabase
  // allows concurrent use.
  static const QMimeDatabase database;
  // A made-up name is asked about, so the real name has no say: "talk.tar.gz" is looked up as
  // "file.gz". The file itself is not opened.
  const auto types = database.mimeTypesForFileName(QStringLiteral("file.") + QString::fromStdString(extension));
  for (const auto& type : types)
    if (auto k = kindOfType(type)) return k;
  return std::nullopt;
}

std::optional<std::uintmax_t> ChatAttachment::fileSize(const fs::path& file) {
  // The error code form does not throw for a missing or unreadable file.
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  return size;
}

std::optional<std::pair<double, double>> ChatAttachment::imagePixelSize(const fs::path& file) {
  // The namespace is needed: the bare name would find this member and call itself.
  return brevanto::imagePixelSize(file);
}

std::vector<ChatAttachment> ChatAttachment::attachNow(const std::vector<fs::path>& files, const fs::path& project) {
  std::vector<ChatAttachment> out;
  for (const auto& source : files) {
    const auto k = kindOf(source);
    if (!k) continue;
    // The stem loses its folder and extension, so files from different folders can meet under one
    // name: two called logo.png both become "attachment-logo".
    std::string base = "attachment-" + source.stem().string();
    // A same-named file with other bytes keeps its name; this one gets a short id.
    const fs::path named = project / "assets" / (assetBaseName(base) + source.extension().string());
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target also counts as taken.
    // With equal bytes the base stays as it is, and attaching the same file twice does not add an
    // id.
    if (fs::exists(fs::symlink_status(named, ec)) && !sameContents(source, named)) base += "-" + shortId();
    const std::string relative = copyIntoProjectAssets(source, project, base);
    ChatAttachment attachment{*k, project / relative, std::nullopt, std::nullopt};
    if (*k == Kind::image) {
      attachment.pixelSize = imagePixelSize(attachment.path);
    } else {
      const MediaFacts facts = mediaFacts(attachment.path);
      attachment.durationMs = facts.durationMs;
      if (*k == Kind::video) attachment.pixelSize = facts.displaySize;
    }
    out.push_back(std::move(attachment));
  }
  return out;
}

// Files and project are taken by value and copied into the worker's function, so neither thread
// depends on the caller's objects during the wait.
QCoro::Task<std::vector<ChatAttachment>> ChatAttachment::attach(std::vector<fs::path> files, fs::path project) {
  using Outcome = std::variant<std::vector<ChatAttachment>, std::string>;
  if (files.empty()) co_return std::vector<ChatAttachment>{};
  // Failures travel back as text in the variant and are thrown again after the wait, so the caller
  // meets a std::runtime_error whatever the copy threw. filesystem_error has to be caught before
  // its base class to get the short form, the reason and then the file's name in brackets.
  QFuture<Outcome> working = QtConcurrent::run([files, project]() -> Outcome {
    try {
      return attachNow(files, project);
    } catch (const fs::filesystem_error& e) {
      return e.code().message() + " (" + e.path1().filename().string() + ")";
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  });
  Outcome outcome = co_await std::move(working);
  if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
  co_return std::get<std::vector<ChatAttachment>>(std::move(outcome));
}

std::string ChatAttachment::noteLine() const {
  std::string line = "- " + std::string(rawValue(kind)) + ": " + path.string();
  // Sizes that are unknown or zero are left out. A video of 1920 by 1080 lasting 12345 ms ends in
  // "1920×1080 px, 12.3 s".
  if (pixelSize && pixelSize->first > 0 && pixelSize->second > 0)
    line += fmt::format(", {}\u00D7{} px", static_cast<long long>(pixelSize->first),
                        static_cast<long long>(pixelSize->second));
  if (durationMs) line += fmt::format(", {:.1f} s", *durationMs / 1000.0);
  return line;
}

std::string ChatAttachment::note(const std::vector<ChatAttachment>& attachments, const ToolRegistry& tools) {
  if (attachments.empty()) return {};
  // The tools that take a local file as `file`, and the graphics' pictures.
  std::vector<std::string> placing;
  for (const std::string_view name : {"add_image", "add_clip", "add_sound", "add_music"})
    if (tools.contains(name)) placing.emplace_back(name);
  const bool graphics = tools.contains("add_composition");
  // Grows into one phrase. With all the tools present it reads " as `file` to add_image, add_clip,
  // add_sound or add_music, or as `images` to add_composition"; with none it stays empty and the
  // heading names no tool.
  std::string where;
  for (std::size_t i = 0; i < placing.size(); ++i)
    where += (i == 0 ? " as `file` to " : i + 1 == placing.size() ? " or " : ", ") + placing[i];
  if (graphics) where += std::string(where.empty() ? "" : ", or") + " as `images` to add_composition";
  std::string out =
      "Attached files (copied into the project" + (where.empty() ? "" : "; pass these paths" + where) + "):\n";
  for (std::size_t i = 0; i < attachments.size(); ++i) out += (i ? "\n" : "") + attachments[i].noteLine();
  return out;
}

std::string ChatAttachment::message(const std::string& text, const std::vector<ChatAttachment>& attachments,
                                    const ToolRegistry& tools) {
  const std::string n = note(attachments, tools);
  // The note is empty just when there are no attachments, since its heading is written for any
  // others.
  if (n.empty()) return text;
  if (text.empty()) return n;
  return text + "\n\n" + n;
}

}  // namespace brevanto
