#pragma once
// Thread: any (blocks its caller; run it off the main thread). One MPEG-4 file with
// the picture of an exported video and a sound track per language, copied packet
// by packet without decoding: each sound track tagged with its language (ISO 639-2
// and its base code as the extended tag) and titled, only the first one the default. The file is written beside its
// place under a hidden name and renamed over it once whole.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/PartialFiles.h"

namespace brevanto::DubExport {

struct AudioSource {
  std::filesystem::path file;  // its first sound track is taken
  std::string language;        // any form: hi, pt-BR, te_IN
  std::string title;           // "Hindi dub"
};

class MuxError : public Error {
 public:
  enum class Case { noAudio, cannotWrite, noVideo };
  // "<file name> has no sound to add."
  static MuxError noAudio(const std::string& fileName);
  // "Couldn't write the multi-language video: <detail>"
  static MuxError cannotWrite(const std::string& detail);
  // "The original export has no picture."
  static MuxError noVideo();
  Case which() const { return case_; }

 private:
  MuxError(Case c, const std::string& sentence) : Error(sentence), case_(c) {}
  Case case_;
};

// The three-letter code of a base code ("pt" gives "por", "or" gives "ori"); none
// when the locale data knows none.
std::optional<std::string> threeLetterCode(std::string_view baseCode);

// Writes `to` from the video's picture, `first`'s sound and then every other's,
// beside it until whole; the file takes the name through the caller's OutputName
// (foundation/PartialFiles.h), or replaces an earlier file at a plain path. A
// failure leaves any earlier file at `to` as it was. Throws MuxError, Error.
void mux(const std::filesystem::path& video, const AudioSource& first, const std::vector<AudioSource>& others,
         OutputName& to);
void mux(const std::filesystem::path& video, const AudioSource& first, const std::vector<AudioSource>& others,
         const std::filesystem::path& to);

}  // namespace brevanto::DubExport
