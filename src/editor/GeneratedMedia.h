#pragma once
// Thread: main. Media made by the generation flows put on the open project's
// timeline: the file is copied into the project, then one of the assistant's media
// tools places it by its kind, at the playhead, in the person's name. Pictures are
// shown full frame; a made voiceover and sounds under ten seconds play at the
// playhead; longer sounds become the background music; a video is laid over the
// recording with its own sound when it has one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "foundation/JsonFwd.h"

namespace brevanto {

namespace GeneratedMedia {

enum class Kind { audio, image, video };

// Thread: any. The result kind of the file (resultKind): by the lower-cased
// extension's type, audio, else image, else (also without a type) video.
Kind kindOf(const std::filesystem::path& file);
// A voiceover the program made: "voiceover.m4a" in a folder that lies directly in
// a folder named "Voiceovers".
bool isVoiceoverFile(const std::filesystem::path& file);
// Below this length a sound is an effect at the playhead; from it, music.
inline constexpr double kLongestEffectSeconds = 10;

struct Environment {
  std::filesystem::path project;
  // The playhead as an edit time, read as the tool's arguments are made.
  std::function<double()> playheadMs;
  // One tool call in the person's name; whether it succeeded.
  std::function<QCoro::Task<bool>(std::string tool, Json arguments)> call;
  // A sound's length in seconds, none when it cannot be read (the standard one takes
  // it from the file's peaks, kept per file).
  std::function<QCoro::Task<std::optional<double>>(std::filesystem::path)> soundSeconds;
  // The number of sound tracks of a video; 0 when they cannot be read (the standard
  // one answers 1 or 0 from the remembered sound check).
  std::function<QCoro::Task<int>(std::filesystem::path)> soundTracks;
  // Copies the file into the project and gives the copy's path; throws when it fails.
  std::function<std::filesystem::path(const std::filesystem::path& file, const std::filesystem::path& project)> copy;
};

// The standard readers and copy of the environment above (reading off the main thread).
Environment standard(std::filesystem::path project, std::function<double()> playheadMs,
                     std::function<QCoro::Task<bool>(std::string tool, Json arguments)> call);

// Adds the file; true when the chosen tool reported success, false otherwise (also
// when the copy failed and no tool ran).
QCoro::Task<bool> addToTimeline(std::filesystem::path file, Environment environment);

}  // namespace GeneratedMedia

}  // namespace brevanto
