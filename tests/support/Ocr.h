#pragma once
// Text read back from pictures by tesseract (tesseract-ocr with its English, Arabic
// and Hindi data), for tests that check what a drawn frame says.

#include <filesystem>
#include <string>
#include <vector>

namespace brevanto::testing {

struct OcrWord {
  std::string text;
  int left = 0, top = 0, width = 0, height = 0;  // pixels, from the top left
  double confidence = 0;                         // 0 to 100
  int line = 0;                                  // counted over the picture, from 0
};

// The words tesseract reads in each picture file, in reading order, all files in one
// run. `language` is tesseract's ("eng", "ara", "hin"); `layout` its page
// segmentation mode (6: one block of text, 7: one line). Throws std::runtime_error
// when tesseract fails.
std::vector<std::vector<OcrWord>> readWords(const std::vector<std::filesystem::path>& pictures,
                                            const std::string& language = "eng", int layout = 6);
std::vector<OcrWord> readWords(const std::filesystem::path& picture, const std::string& language = "eng",
                               int layout = 6);

// The words' texts joined by single spaces.
std::string joined(const std::vector<OcrWord>& words);

// A text as words are compared: letters and digits only, lower-cased (ASCII),
// joined by single spaces; other scripts' letters are kept as they are.
std::string comparable(const std::string& text);

// English letters and digits alone, lower-cased, without spaces: how a caption read
// off a busy frame is compared (a speck read as a sign is no word).
std::string spaceless(const std::string& text);

}  // namespace brevanto::testing
