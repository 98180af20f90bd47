/*
 * Loads an ONNX acoustic model into OpenCV's dnn module and runs it on one window of mel features
 * at a time. The constructor turns a package into a compiled folder when there is no current one,
 * reads the interface description stored beside the graph, imports the graph and tries it on
 * silence. logits then pads features to the window, runs the net and copies the output into a flat
 * vector. The sizes in interface_ steer both allocation and checks, so they are bounded before
 * use. Passes share one net and take turns on its mutex.
 */
#include "speech/orvanta/IndicConformerModel.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include <stdlib.h>

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "foundation/Files.h"
#include "foundation/JsonFields.h"
#include "speech/orvanta/OnnxInterface.h"
#include "speech/orvanta/OrvantaError.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMelInput = "mel";
constexpr std::string_view kLengthInput = "length";
constexpr std::string_view kLogitsOutput = "logits";

// Beyond these no recogniser window makes sense, and a zero window of the declared
// size would already be too large to allocate.
constexpr std::int64_t kMaxWindowFrames = 1 << 16;
constexpr std::int64_t kMaxEncoderFrames = 1 << 16;
constexpr std::int64_t kMaxClasses = 1 << 20;
// The product needs its own bound: the two limits alone would allow 2^36 values, while 2^26 floats
// take 256 MiB.
constexpr std::int64_t kMaxLogits = std::int64_t{1} << 26;

const auto kInterfaceFields = std::tuple{
    field("windowFrames", &IndicModelInterface::windowFrames),
    field("encoderFrames", &IndicModelInterface::encoderFrames),
    field("classCount", &IndicModelInterface::classCount),
    field("lengthType", &IndicModelInterface::lengthType),
    field("logitsType", &IndicModelInterface::logitsType),
};

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string nameOf(const fs::path& url) { return url.filename().string(); }

OrvantaError noInterface(const fs::path& url) {
  return OrvantaError::badModelFiles(nameOf(url) + " doesn't have mel/length inputs and a logits output");
}

// Used on what a graph declares and again on the description read from disk, before a window is
// allocated from them. The single limits come first in the && chain, so the product is at most
// 2^36 and can't overflow.
void checkShapes(const IndicModelInterface& i, const fs::path& url) {
  const bool possible = i.windowFrames >= 1 && i.windowFrames <= kMaxWindowFrames && i.encoderFrames >= 1 &&
                        i.encoderFrames <= kMaxEncoderFrames && i.classCount >= 1 && i.classCount <= kMaxClasses &&
                        i.encoderFrames * i.classCount <= kMaxLogits;
  if (!possible)
    throw OrvantaError::badModelFiles(
        fmt::format("{} declares shapes the recogniser cannot use: mel {} × {} and logits {} × {}", nameOf(url),
                    IndicConformerModel::featureCount, i.windowFrames, i.encoderFrames, i.classCount));
}

// The interface a graph declares, as the recogniser needs it.
IndicModelInterface interfaceOf(const OnnxInterface& graph, const fs::path& url) {
  const OnnxTensor* mel = graph.input(kMelInput);
  const OnnxTensor* length = graph.input(kLengthInput);
  const OnnxTensor* logits = graph.output(kLogitsOutput);
  // The null tests come first, so shapes are read only from tensors that exist. The layouts
  // expected are batch × bands × frames for mel and batch × frames × classes for logits.
  if (mel == nullptr || length == nullptr || logits == nullptr || mel->shape.size() != 3 ||
      mel->shape[1] != IndicConformerModel::featureCount || logits->shape.size() != 3)
    throw noInterface(url);

  IndicModelInterface out;
  out.windowFrames = mel->shape[2];
  out.encoderFrames = logits->shape[1];
  out.classCount = logits->shape[2];
  checkShapes(out, url);
  out.lengthType = length->elementType == OnnxTensor::float32 ? IndicModelInterface::LengthType::float32
                                                              : IndicModelInterface::LengthType::int32;
  if (logits->elementType == OnnxTensor::float32)
    out.logitsType = IndicModelInterface::LogitsType::float32;
  else if (logits->elementType == OnnxTensor::float16)
    out.logitsType = IndicModelInterface::LogitsType::float16;
  else
    throw OrvantaError::badModelFiles(nameOf(url) + " gives logits that are neither 16- nor 32-bit floats");
  return out;
}

cv::dnn::Net importGraph(const fs::path& graph, const fs::path& url) {
  // Checked as every reader checks a file: OpenCV reads the path itself, and would
  // wait on a FIFO or read a device without end.
  try {
    openForReading(graph, {OnnxInterface::maxFileBytes});
  } catch (const FileError& e) {
    throw OrvantaError::badModelFiles(fmt::format("{} could not be loaded ({})", nameOf(url), e.what()));
  }
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(graph.string());
    if (net.empty()) throw OrvantaError::badModelFiles(nameOf(url) + " has an empty graph");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  } catch (const cv::Exception& e) {
    throw OrvantaError::badModelFiles(fmt::format("{} could not be loaded ({})", nameOf(url), e.err));
  }
}

// Compares the copy's time with that of the package's manifest; equal times count as current. If
// either can't be read the answer is false, so a missing copy gets compiled.
bool isCurrent(const fs::path& compiled, const fs::path& package) {
  std::error_code e1, e2;
  const auto compiledDate = fs::last_write_time(compiled, e1);
  const auto manifestDate = fs::last_write_time(package / IndicConformerModel::manifestFileName, e2);
  return !e1 && !e2 && compiledDate >= manifestDate;
}

// A new folder with an unpredictable name inside `parent`.
fs::path makeTemporaryFolder(const fs::path& parent, const std::string& stem) {
  std::string pattern = (parent / ("." + stem + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    // Saved at once, because the formatting below may change errno.
    const int code = errno;
    throw FileError(fmt::format("Could not create a folder in {}: {}.", parent.string(), std::strerror(code)), code);
  }
  return pattern;
}

// Compiles a package into `compiled`: its graph's interface is read and checked, the
// graph imported, and the graph with its interface written in one move.
void compilePackage(const fs::path& package, const fs::path& compiled) {
  const fs::path graph = package / IndicConformerModel::packageGraphPath;
  std::error_code ec;
  if (!fs::is_regular_file(graph, ec))
    throw OrvantaError::badModelFiles(
        fmt::format("{} holds no {}", nameOf(package), IndicConformerModel::packageGraphPath));
  const IndicModelInterface interface = interfaceOf(OnnxInterface::read(graph), package);
  // The net is thrown away: importing here shows that OpenCV can read the graph before the old
  // copy is removed.
  importGraph(graph, package);

  const fs::path cache = compiled.parent_path();
  fs::create_directories(cache);
  // Staging sits in the folder that will hold the result, so the rename stays within one file
  // system and a half-written copy never carries the final name.
  const fs::path staging = makeTemporaryFolder(cache, compiled.filename().string());
  try {
    fs::copy_file(graph, staging / IndicConformerModel::compiledGraphName);
    writeFileAtomically(staging / IndicModelInterface::fileName, dumpPretty(interface.toJson()));
    // rename can't replace a folder that still holds files, so the old copy has to go first.
    fs::remove_all(compiled, ec);  // an old copy; a failure shows in the rename
    fs::rename(staging, compiled);
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
}

std::vector<int> dims(const cv::Mat& m) { return std::vector<int>(m.size.p, m.size.p + m.dims); }

}  // namespace

IndicModelInterface IndicModelInterface::fromJson(const Json& j) {
  return decodeFields<IndicModelInterface>(j, kInterfaceFields);
}
Json IndicModelInterface::toJson() const { return encodeFields(*this, kInterfaceFields); }

// Widens a 16-bit float to 32 bits without loss: the sign moves from bit 15 to bit 31, the 10
// fraction bits move up by 13, and the exponent's bias goes from 15 to 127, hence the 112. 0x3C00
// has exponent 15, which becomes 127, and a zero fraction: 1.0.
float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);  // infinity, or NaN keeping its payload
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal single: shift the mantissa up to its leading one.
    int e = 113;
    // Each shift doubles the mantissa, so e drops by one to keep the value. The mantissa isn't 0
    // here, so the loop ends. For 0x0001 it takes ten shifts, e becomes 103 and the result is
    // 2^-24.
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (static_cast<std::uint32_t>(e) << 23) | ((mantissa & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

// Holds the net and the lock that goes with it. The model reaches it through a pointer, so the
// const logits can still run a pass, which changes the net.
struct IndicConformerModel::Runner {
  using LengthType = IndicModelInterface::LengthType;
  cv::dnn::Net net;
  std::mutex mutex;  // a Net runs one forward pass at a time

  cv::Mat forward(const IndicModelInterface& i, const cv::Mat& mel, int validFrames) {
    const int one = 1;
    cv::Mat length(1, &one, i.lengthType == LengthType::float32 ? CV_32F : CV_32S);
    if (i.lengthType == LengthType::float32)
      length.at<float>(0) = static_cast<float>(validFrames);
    else
      length.at<std::int32_t>(0) = validFrames;
    // The lock spans setting both inputs, the pass and the copy; a second thread in between could
    // swap an input or overwrite the output.
    std::lock_guard lock(mutex);
    net.setInput(mel, std::string(kMelInput));
    net.setInput(length, std::string(kLengthInput));
    // The Mat that forward returns may share the net's own memory, which the next pass reuses, so
    // it is copied under the lock.
    return net.forward(std::string(kLogitsOutput)).clone();
  }
};

IndicConformerModel::IndicConformerModel(const fs::path& url, IndicComputeUnits,
                                         const std::optional<fs::path>& compiledDirectory)
    : url_(url), runner_(std::make_unique<Runner>()) {
  std::error_code ec;
  if (!fs::exists(url, ec)) throw OrvantaError::badModelFiles("no model at " + url.string());

  // A url without the package extension is taken to be a compiled folder already and is used in
  // place.
  fs::path compiled = url;
  if (url.extension() == packageExtension) {
    const fs::path cache = compiledDirectory.value_or(url.parent_path());
    const std::string compiledName = url.stem().string() + std::string(compiledExtension);
    compiled = cache / compiledName;
    // A copy an earlier version compiled beside the package is a cache in the
    // person's data: it goes once the copy is kept elsewhere.
    if (compiledDirectory && fs::path(*compiledDirectory).lexically_normal() != url.parent_path().lexically_normal()) {
      std::error_code ignored;
      // symlink_status doesn't follow links, so a link with this name is left alone.
      if (fs::is_directory(fs::symlink_status(url.parent_path() / compiledName, ignored)))
        fs::remove_all(url.parent_path() / compiledName, ignored);
    }
    if (!isCurrent(compiled, url)) {
      const auto start = Clock::now();
      compilePackage(url, compiled);
      compileSeconds_ = secondsSince(start);
    }
  }

  const auto start = Clock::now();
  const fs::path description = compiled / IndicModelInterface::fileName;
  if (!fs::is_regular_file(description, ec))
    throw OrvantaError::badModelFiles(fmt::format("{} holds no {}", nameOf(compiled), IndicModelInterface::fileName));
  interface_ = IndicModelInterface::fromJson(parseJson(readFile(description, {IndicModelInterface::largestFileBytes})));
  // The description may come from an earlier run, so its sizes are bounded again before the silent
  // window below is allocated from them.
  checkShapes(interface_, url);
  runner_->net = importGraph(compiled / compiledGraphName, url);

  // The declared shapes are only a promise: one pass on silence shows what the graph
  // really gives, before any window trusts them.
  const int melShape[] = {1, featureCount, windowFrames()};
  cv::Mat zeros(3, melShape, CV_32F, cv::Scalar(0));
  cv::Mat out;
  try {
    out = runner_->forward(interface_, zeros, windowFrames());
  } catch (const cv::Exception& e) {
    throw OrvantaError::badModelFiles(fmt::format("{} could not be run ({})", nameOf(url), e.err));
  }
  // Compares every axis, the batch of 1 included, because later windows are sized and read by the
  // declared numbers.
  if (dims(out) != std::vector<int>{1, encoderFrames(), classCount()})
    throw OrvantaError::badModelFiles(fmt::format("{} gives logits of another shape than the {} × {} it declares",
                                                  nameOf(url), encoderFrames(), classCount()));
  loadSeconds_ = secondsSince(start);
}

// Defined here, where Runner is complete, because unique_ptr needs the full type to delete it.
IndicConformerModel::~IndicConformerModel() = default;

// Lays the features into a zeroed window, runs it and returns encoderFrames × classCount floats,
// frame after frame, the order bestPath reads. Output frames past the valid part are included, so
// the caller has to leave them out by its own frame count.
std::vector<float> IndicConformerModel::logits(const MelFeatures& features, int validFrames) const {
  const int window = windowFrames();
  if (features.mels != featureCount || features.frames < 0 ||
      features.values.size() != static_cast<std::size_t>(features.mels) * static_cast<std::size_t>(features.frames))
    throw OrvantaError::model(fmt::format("features of {} bands for a model of {}", features.mels, featureCount));
  if (validFrames < 0 || validFrames > window)
    throw OrvantaError::model(fmt::format("{} valid frames for a window of {}", validFrames, window));

  const int melShape[] = {1, featureCount, window};
  cv::Mat mel(3, melShape, CV_32F, cv::Scalar(0));
  // Steps are in bytes; divided by the float size they give the distance between bands and between
  // frames in target.
  const std::size_t s1 = mel.step[1] / sizeof(float), s2 = mel.step[2] / sizeof(float);
  auto* target = mel.ptr<float>();
  const int copied = std::min(validFrames, features.frames);
  for (int i = 0; i < featureCount; ++i) {
    const float* row = features.values.data() + static_cast<std::size_t>(i) * features.frames;
    for (int t = 0; t < copied; ++t) target[i * s1 + t * s2] = row[t];
  }

  cv::Mat out;
  try {
    out = runner_->forward(interface_, mel, validFrames);
  } catch (const cv::Exception& e) {
    throw OrvantaError::model(fmt::format("prediction failed ({})", e.err));
  }
  if (out.empty()) throw OrvantaError::model("prediction returned no logits");
  const int frames = encoderFrames(), classes = classCount();
  if (dims(out) != std::vector<int>{1, frames, classes})
    throw OrvantaError::model("prediction returned logits of another shape");

  std::vector<float> values(static_cast<std::size_t>(frames) * static_cast<std::size_t>(classes), 0.0f);
  const bool half = interface_.logitsType == IndicModelInterface::LogitsType::float16;
  // A packed single-precision output already has the result's layout, so one copy does; other
  // outputs go through the loop below.
  if (out.depth() == CV_32F && !half && out.isContinuous()) {
    std::memcpy(values.data(), out.ptr<float>(), values.size() * sizeof(float));
    return values;
  }
  if (out.depth() == CV_32F && half) {
    // The graph declares half-precision logits; OpenCV computes in single precision,
    // so the values are rounded as the graph's output would hold them.
    cv::Mat rounded;
    out.convertTo(rounded, CV_16F);
    out = rounded;
  }
  // Steps in elements, so the loop can also read an output with gaps between its rows.
  const std::size_t e1 = out.step[1] / out.elemSize1(), e2 = out.step[2] / out.elemSize1();
  for (int e = 0; e < frames; ++e)
    for (int c = 0; c < classes; ++c) {
      const std::size_t at = e * e1 + c * e2;
      float& v = values[static_cast<std::size_t>(e) * classes + c];
      if (out.depth() == CV_16F)
        v = halfToFloat(out.ptr<std::uint16_t>()[at]);
      else if (out.depth() == CV_32F)
        v = out.ptr<float>()[at];
      else
        throw OrvantaError::model("prediction returned logits that are neither 16- nor 32-bit floats");
    }
  return values;
}

}  // namespace brevanto
