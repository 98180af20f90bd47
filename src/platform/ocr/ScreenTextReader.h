#pragma once
// Thread: any; one reading at a time per reader (a reader is cheap to keep per
// worker thread, not to share).
//
// The lines of text in a picture, read with Tesseract's LSTM engine, in reading
// order, each with its box as fractions of the picture (origin at the top left).

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

namespace brevanto {

// One recognised character (Tesseract's symbol) of a line: where its text stands
// in the line's text and its box.
struct ReadGlyph {
  std::size_t begin = 0;  // byte offsets into the line's text
  std::size_t end = 0;
  QRectF box;  // normalised, top-left origin
};

struct ReadLine {
  std::string text;                    // UTF-8, without the line break; words joined by one space
  QRectF box;                          // normalised, top-left origin
  std::vector<ReadGlyph> glyphs = {};  // in the order of the text
  double confidence = 0;               // the engine's for the line, 0 to 1

  // The union of the boxes of the glyphs that [begin, end) of the text touches; the
  // line's box when none does.
  QRectF boxOf(std::size_t begin, std::size_t end) const;
};

class ScreenTextReader {
 public:
  virtual ~ScreenTextReader() = default;
  // The lines read; none when nothing could be read.
  virtual std::vector<ReadLine> lines(const QImage& image) = 0;
};

class TesseractTextReader : public ScreenTextReader {
 public:
  // Where Debian's tesseract-ocr-eng puts the English data.
  static constexpr const char* kDataFolder = "/usr/share/tesseract-ocr/5/tessdata";

  struct Options {
    // Also reads light text on dark or coloured blocks (buttons, dark panels, a page
    // in dark mode), which the engine misses on the whole picture: each such block
    // is read again on its own, inverted. Lines read twice are kept once.
    bool darkBlocks = false;
    // Words the engine's dictionaries expect may stand in for what was drawn; off
    // for keys and codes, which are no words.
    bool languageCorrection = true;
  };

  // Throws brevanto::Error when the engine or its language data can't be loaded.
  explicit TesseractTextReader(const std::string& language = "eng", const std::string& dataFolder = kDataFolder);
  TesseractTextReader(Options options, const std::string& language = "eng",
                      const std::string& dataFolder = kDataFolder);
  ~TesseractTextReader() override;
  std::vector<ReadLine> lines(const QImage& image) override;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
  Options options_;
};

}  // namespace brevanto
