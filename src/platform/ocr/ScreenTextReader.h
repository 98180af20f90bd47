#pragma once
// Thread: any; one reading at a time per reader (a reader is cheap to keep per
// worker thread, not to share).
//
// The lines of text in a picture, read with Tesseract's LSTM engine, in reading
// order, each with its box as fractions of the picture (origin at the top left).

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

namespace brevanto {

struct ReadLine {
  std::string text;  // UTF-8, without the line break
  QRectF box;        // normalised, top-left origin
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

  // Throws brevanto::Error when the engine or its language data can't be loaded.
  explicit TesseractTextReader(const std::string& language = "eng", const std::string& dataFolder = kDataFolder);
  ~TesseractTextReader() override;
  std::vector<ReadLine> lines(const QImage& image) override;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace brevanto
