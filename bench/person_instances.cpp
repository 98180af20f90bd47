// The people of a frame one by one (PersonSegmenter::instances, as the keep-others
// pass asks for every source frame): the public-domain photograph of
// tests/fixtures/people with one person (its left half), two (as it is) and four
// (two copies stacked), cut at 640 px on the long side and from a 320-px copy, with
// the person network as guide when it is built, and by boxes alone. Time per frame;
// `people` is how many masks came back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <QImage>
#include <QPainter>

#include "platform/segmentation/PersonSegmenter.h"

namespace {

using namespace brevanto;

class BoxesOnly : public PersonSegmenter {
 public:
  std::unique_ptr<SegmentationSequence> startSequence(SegmentationQuality) override { return nullptr; }
};

QImage picture(int people, int longSide) {
  const QImage photo = QImage(BV_FIXTURES_DIR "/people/two-astronauts.jpg").convertToFormat(QImage::Format_RGBA8888);
  QImage out;
  if (people == 1) {
    out = photo.copy(0, 0, photo.width() / 2, photo.height());
  } else if (people == 2) {
    out = photo;
  } else {
    out = QImage(photo.width(), photo.height() * 2, QImage::Format_RGBA8888);
    QPainter painter(&out);
    painter.drawImage(0, 0, photo);
    painter.drawImage(0, photo.height(), photo);
  }
  return out.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888);
}

void Instances(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0)), side = static_cast<int>(state.range(1));
  const bool network = state.range(2) != 0;
  BoxesOnly boxes;
  const std::shared_ptr<DnnPersonSegmenter> guided = network ? DnnPersonSegmenter::shared() : nullptr;
  if (network && !guided) {
    state.SkipWithError("the person network isn't built");
    return;
  }
  PersonSegmenter& segmenter = network ? static_cast<PersonSegmenter&>(*guided) : boxes;
  const QImage image = picture(people, side);
  const RgbaView view{image.width(), image.height(), static_cast<std::ptrdiff_t>(image.bytesPerLine()),
                      image.constBits()};
  std::size_t found = 0;
  for (auto _ : state) {
    const auto masks = segmenter.instances(view);
    found = masks.size();
    benchmark::DoNotOptimize(masks.data());
  }
  state.counters["people"] = static_cast<double>(found);
}

BENCHMARK(Instances)
    ->ArgNames({"people", "side", "network"})
    ->ArgsProduct({{1, 2, 4}, {640, 320}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
