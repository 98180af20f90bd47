#include "platform/ocr/ScreenTextReader.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include "foundation/Error.h"

namespace brevanto {

namespace {

// Frames are read on every core side by side: Tesseract's own OpenMP threads would
// only fight over them, and they spin while they wait. OMP_THREAD_LIMIT is read
// when the OpenMP runtime loads, long before a reader is made, so the runtime
// Tesseract was linked with is told directly that no region runs in parallel.
void limitTesseractToOneThread() {
  if (void* runtime = ::dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
    using SetLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetLevels>(::dlsym(runtime, "omp_set_max_active_levels"))) set(0);
    ::dlclose(runtime);
  }
}

}  // namespace

struct TesseractTextReader::Engine {
  tesseract::TessBaseAPI api;
};

TesseractTextReader::TesseractTextReader(const std::string& language, const std::string& dataFolder)
    : engine_(std::make_unique<Engine>()) {
  limitTesseractToOneThread();
  if (engine_->api.Init(dataFolder.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    throw Error("The text reader couldn't load its " + language + " language data from " + dataFolder + ".");
  engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
  engine_->api.SetVariable("debug_file", "/dev/null");
}

TesseractTextReader::~TesseractTextReader() {
  if (engine_) engine_->api.End();
}

std::vector<ReadLine> TesseractTextReader::lines(const QImage& image) {
  if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
  // Grey pictures read as well and are a quarter of the bytes.
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  tesseract::TessBaseAPI& api = engine_->api;
  api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
  api.SetSourceResolution(96);
  std::vector<ReadLine> out;
  if (api.Recognize(nullptr) != 0) {
    api.Clear();
    return out;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    const double w = grey.width(), h = grey.height();
    do {
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (!text) continue;
      std::string line(text.get());
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (line.empty()) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      out.push_back(ReadLine{std::move(line), QRectF(left / w, top / h, (right - left) / w, (bottom - top) / h)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  api.Clear();
  return out;
}

}  // namespace brevanto
