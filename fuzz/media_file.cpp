// A media file someone else made (a recording in a project they sent, a clip they
// added): opened the one way every media file is, its tracks and their sizes read.
// The first byte picks the file's name, since the demuxers take hints from it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "RunFolder.h"
#include "foundation/Error.h"
#include "platform/video/MediaAsset.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  static constexpr std::string_view kNames[] = {"screen.mov", "mic.mov", "clip.mp4", "music.mp3", "voice.wav"};
  const auto file = runFolder() / std::string(kNames[data[0] % std::size(kNames)]);
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  try {
    brevanto::MediaAsset::open(file, runFolder());
  } catch (const brevanto::Error&) {
  }
  return 0;
}
