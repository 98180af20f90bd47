#include "platform/ocr/ScreenTextReader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include <QRect>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// Frames are read on every core side by side: Tesseract's own OpenMP threads would
// only fight over them, and they spin while they wait. OMP_THREAD_LIMIT is read
// when the OpenMP runtime loads, long before a reader is made, so the runtime
// Tesseract was linked with is told directly that no region runs in parallel. The
// runtime keeps that per thread, so every thread that reads tells it once.
void limitTesseractToOneThread() {
  if (void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    using SetLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetLevels>(::dlsym(runtime, "omp_set_max_active_levels"))) set(0);
    ::dlclose(runtime);
  }
}

// Blocks darker than this (grey, 0 to 255) may hold light text.
constexpr int kDarkCell = 140;
constexpr int kCell = 8;                 // pixels a side of the cells blocks are found in
constexpr int kLeastBlockCells = 3;      // a block is at least this many cells wide
constexpr int kLeastBlockRows = 2;       // and this many high
constexpr double kLeastBlockFill = 0.5;  // of its box dark
constexpr std::size_t kMostBlocks = 24;  // read again per picture, the largest first
constexpr int kSmallBlock = 64;          // crops lower than this are read at twice the size

struct Block {
  QRect pixels;
  int cells = 0;
};

// The dark or coloured blocks of a grey picture: runs of dark cells joined side by
// side, large and solid enough to be a button or a panel rather than a stroke.
std::vector<Block> darkBlocks(const QImage& grey) {
  const int cw = (grey.width() + kCell - 1) / kCell, ch = (grey.height() + kCell - 1) / kCell;
  std::vector<std::uint8_t> dark(static_cast<std::size_t>(cw) * ch, 0);
  for (int cy = 0; cy < ch; ++cy)
    for (int cx = 0; cx < cw; ++cx) {
      long sum = 0;
      int n = 0;
      for (int y = cy * kCell; y < std::min(grey.height(), (cy + 1) * kCell); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = cx * kCell; x < std::min(grey.width(), (cx + 1) * kCell); ++x, ++n) sum += row[x];
      }
      dark[static_cast<std::size_t>(cy) * cw + cx] = n > 0 && sum < static_cast<long>(kDarkCell) * n;
    }
  std::vector<Block> blocks;
  std::vector<int> stack;
  for (int start = 0; start < cw * ch; ++start) {
    if (dark[start] != 1) continue;
    int x0 = cw, y0 = ch, x1 = -1, y1 = -1, cells = 0;
    stack.assign(1, start);
    dark[start] = 2;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % cw, y = at / cw;
      ++cells;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : next)
        if (nx >= 0 && ny >= 0 && nx < cw && ny < ch && dark[ny * cw + nx] == 1) {
          dark[ny * cw + nx] = 2;
          stack.push_back(ny * cw + nx);
        }
    }
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    if (bw < kLeastBlockCells || bh < kLeastBlockRows || cells < kLeastBlockFill * bw * bh) continue;
    const QRect pixels =
        QRect(x0 * kCell, y0 * kCell, bw * kCell, bh * kCell).intersected(QRect(0, 0, grey.width(), grey.height()));
    blocks.push_back({pixels, cells});
  }
  std::ranges::stable_sort(blocks, std::greater<>{}, &Block::cells);
  if (blocks.size() > kMostBlocks) blocks.resize(kMostBlocks);
  return blocks;
}

bool sameLine(const ReadLine& a, const ReadLine& b) {
  if (a.text != b.text) return false;
  const QRectF common = a.box.intersected(b.box);
  const double smaller = std::min(a.box.width() * a.box.height(), b.box.width() * b.box.height());
  return smaller > 0 && common.width() * common.height() >= 0.5 * smaller;
}

}  // namespace

QRectF ReadLine::boxOf(std::size_t begin, std::size_t end) const {
  QRectF out;
  for (const ReadGlyph& g : glyphs)
    if (g.begin < end && begin < g.end) out = out.isNull() ? g.box : out.united(g.box);
  return out.isNull() ? box : out;
}

struct TesseractTextReader::Engine {
  tesseract::TessBaseAPI api;

  // The lines of a grey picture that stands at `place` (pixels) of a whole picture
  // of `whole` size, drawn `scale` times larger than there.
  std::vector<ReadLine> read(const QImage& grey, QPointF place, double scale, QSizeF whole) {
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
    api.SetSourceResolution(96);
    std::vector<ReadLine> out;
    if (api.Recognize(nullptr) != 0) {
      api.Clear();
      return out;
    }
    const auto normalised = [&](int left, int top, int right, int bottom) {
      return QRectF((place.x() + left / scale) / whole.width(), (place.y() + top / scale) / whole.height(),
                    (right - left) / scale / whole.width(), (bottom - top) / scale / whole.height());
    };
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
      ReadLine* line = nullptr;
      do {
        if (it->Empty(tesseract::RIL_SYMBOL)) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || line == nullptr) {
          if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
          out.push_back(ReadLine{{}, normalised(left, top, right, bottom), {}});
          line = &out.back();
          line->confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
        } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line->text.empty()) {
          line->text += ' ';
        }
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!text || text[0] == 0) continue;
        const std::size_t begin = line->text.size();
        line->text += text.get();
        if (it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
          line->glyphs.push_back({begin, line->text.size(), normalised(left, top, right, bottom)});
      } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api.Clear();
    std::erase_if(out, [](const ReadLine& l) { return l.text.find_first_not_of(" \n\r") == std::string::npos; });
    return out;
  }
};

TesseractTextReader::TesseractTextReader(const std::string& language, const std::string& dataFolder)
    : TesseractTextReader(Options{}, language, dataFolder) {}

TesseractTextReader::TesseractTextReader(Options options, const std::string& language, const std::string& dataFolder)
    : engine_(std::make_unique<Engine>()), options_(options) {
  limitTesseractToOneThread();
  // The dictionaries are only read when the engine starts.
  std::vector<std::string> names, values;
  if (!options.languageCorrection) {
    names = {"load_system_dawg", "load_freq_dawg"};
    values = {"0", "0"};
  }
  if (engine_->api.Init(dataFolder.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                        false) != 0)
    throw Error("The text reader couldn't load its " + language + " language data from " + dataFolder + ".");
  engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
  engine_->api.SetVariable("debug_file", "/dev/null");
}

TesseractTextReader::~TesseractTextReader() {
  if (engine_) engine_->api.End();
}

std::vector<ReadLine> TesseractTextReader::lines(const QImage& image) {
  if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
  // A reader made on one thread may read on another.
  static thread_local const bool limited = (limitTesseractToOneThread(), true);
  (void)limited;
  // Grey pictures read as well and are a quarter of the bytes.
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const QSizeF whole(grey.width(), grey.height());
  std::vector<ReadLine> out = engine_->read(grey, {0, 0}, 1, whole);
  if (!options_.darkBlocks) return out;
  const std::size_t first = out.size();
  for (const Block& block : darkBlocks(grey)) {
    QImage crop = grey.copy(block.pixels);
    crop.invertPixels();
    double scale = 1;
    if (crop.height() < kSmallBlock) {
      scale = 2;
      crop = crop.scaled(crop.width() * 2, crop.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const bool small = block.pixels.width() * 4 < grey.width() || block.pixels.height() * 4 < grey.height();
    engine_->api.SetPageSegMode(small ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    for (ReadLine& line : engine_->read(crop, block.pixels.topLeft(), scale, whole))
      if (std::none_of(out.begin(), out.end(), [&](const ReadLine& l) { return sameLine(l, line); }))
        out.push_back(std::move(line));
  }
  engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
  // Lines read again stand in reading order among the others: top to bottom.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                   [](const ReadLine& a, const ReadLine& b) { return a.box.top() < b.box.top(); });
  return out;
}

}  // namespace brevanto
