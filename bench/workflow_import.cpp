// Getting a ComfyUI workflow in: a 30 MiB fetch from the https stand-in on 127.0.0.1
// through the community fetcher (capped, redirect-checked) beside curl fetching the
// same; finding it in a 200 MiB video (the file mapped, its
// first and last 16 MiB searched) beside `ffprobe -show_entries format_tags` reading
// the same file's tags, in one run; and converting a 20,000-node workflow nested three
// levels deep (subgraphs of subgraphs, every node linked to the one before it), with
// the time and the peak resident memory the conversion adds.
//
//   bench_workflow_import [VIDEO_MIB] [RUNS]   (200 and 5 unless given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "generate/CommunityFetcher.h"
#include "support/TlsStandIn.h"

#include "generate/WorkflowConverter.h"
#include "generate/WorkflowFile.h"

#include "ResidentMemory.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Json uiNode(long long id, const std::string& type, long long link) {
  Json inputs = Json::array();
  if (link > 0) inputs.push_back({{"name", "image"}, {"type", "IMAGE"}, {"link", link}});
  return {{"id", id}, {"type", type}, {"inputs", inputs}, {"widgets_values", Json::array({"bilinear", 64, 64, "x"})}};
}

// `count` nodes of `type`, each fed by the one before, inside a definition with id.
Json chainDefinition(const std::string& id, int count, const std::string& type) {
  Json nodes = Json::array(), links = Json::array();
  for (int i = 1; i <= count; ++i) {
    nodes.push_back(uiNode(i, type, i > 1 ? i - 1 : 0));
    if (i > 1) links.push_back(Json::array({i - 1, i - 1, 0, i, 0, "IMAGE"}));
  }
  links.push_back(Json::array({count, count, 0, -20, 0, "IMAGE"}));
  return {{"id", id}, {"nodes", nodes}, {"links", links}, {"inputs", Json::array()}};
}

// 20 instances of "outer", each holding 10 instances of "inner" of 98 nodes: 19,820
// nodes once expanded.
Json nestedWorkflow() {
  Json outer = chainDefinition("outer", 10, "inner");
  Json top = chainDefinition("top", 20, "outer");
  top.erase("id");
  top["definitions"] = {{"subgraphs", Json::array({outer, chainDefinition("inner", 98, "ImageScale")})}};
  return top;
}

QCoro::Task<> fetchInto(LiveFetcher& fetcher, QUrl url, long long& got, bool& done, QEventLoop& loop) {
  std::string method = "GET";
  std::map<std::string, std::string> headers;
  std::set<std::string> hosts{"127.0.0.1"};
  const FetchResponse r = co_await fetcher.send(std::move(url), std::move(method), std::move(headers), std::move(hosts),
                                                LiveFetcher::kLargestBody, std::chrono::seconds(60));
  got = r.data.size();
  done = true;
  loop.quit();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const long videoMiB = argc > 1 ? std::stol(argv[1]) : 200;
  const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  QTemporaryDir folder;

  {
    testing::TlsStandIn standIn([](const testing::TlsRequest&) {
      testing::TlsAnswer a;
      a.headers = {{"Content-Type", "application/octet-stream"}};
      a.fillerBytes = LiveFetcher::kLargestBody;
      return a;
    });
    const QString ca = folder.filePath("ca.pem");
    QFile caFile(ca);
    caFile.open(QIODevice::WriteOnly);
    caFile.write(QByteArray::fromStdString(standIn.caCertificatePem()));
    caFile.close();
    LiveFetcher fetcher({{QSslCertificate(QByteArray::fromStdString(standIn.caCertificatePem()), QSsl::Pem)}});
    const QUrl url(QString::fromStdString(standIn.address("/big.json")));
    double ours = 1e9, curl = 1e9;
    long long got = 0;
    for (int i = 0; i < runs; ++i) {
      auto start = Clock::now();
      bool done = false;
      QEventLoop loop;
      fetchInto(fetcher, url, got, done, loop);
      if (!done) loop.exec();
      ours = std::min(ours, secondsSince(start));
      start = Clock::now();
      QProcess process;
      process.start("curl", {"-s", "--cacert", ca, "-o", "/dev/null", url.toString()});
      while (!process.waitForFinished(10)) QCoreApplication::processEvents();
      curl = std::min(curl, secondsSince(start));
    }
    std::printf("fetch 30 MiB from the stand-in: %.4f s (%lld bytes); curl: %.4f s; ratio %.2f\n", ours, got, curl,
                ours / curl);
  }
  const std::string video = (std::filesystem::path(folder.path().toStdString()) / "take.mkv").string();

  // A raw-video Matroska file of about VIDEO_MIB, with the workflow in its comment tag.
  const std::string workflow = nestedWorkflow().dump();
  const std::string prompt = R"({"1": {"class_type": "SaveImage", "inputs": {}}})";
  const std::string comment = R"({"prompt": )" + prompt + R"(, "workflow": {"nodes": [], "links": []}})";
  const long frames = std::max<long>(1, (videoMiB << 20) / (1280 * 720 * 3 / 2));
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=1280x720:r=30", "-frames:v",
                          QString::number(frames), "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-metadata",
                          QString::fromStdString("comment=" + comment), QString::fromStdString(video)});
  if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg couldn't make the video: %s\n", ffmpeg.readAllStandardError().constData());
    return 1;
  }
  const double mib = static_cast<double>(std::filesystem::file_size(video)) / (1 << 20);

  double ours = 1e9, theirs = 1e9;
  bool found = false, tagged = false;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    const WorkflowFile::Found f = WorkflowFile::read(video);
    ours = std::min(ours, secondsSince(start));
    found = f.format == WorkflowConverter::Format::ui && f.apiPrompt.has_value();
    start = Clock::now();
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-show_entries", "format_tags", "-of", "json", QString::fromStdString(video)});
    probe.waitForFinished(120000);
    theirs = std::min(theirs, secondsSince(start));
    tagged = probe.readAllStandardOutput().contains("class_type");
  }
  std::printf("find in a %.0f MiB video: %.4f s (found %s); ffprobe format_tags: %.4f s (tags %s); ratio %.2f\n", mib,
              ours, found ? "yes" : "no", theirs, tagged ? "read" : "missing", ours / theirs);

  const Json nested = nestedWorkflow();
  const ComfyNodeInfo& info = ComfyNodeInfo::snapshot();
  double convert = 1e9;
  long addedKiB = 0;
  std::size_t nodes = 0;
  for (int i = 0; i < runs; ++i) {
    bench::resetPeak();
    const long before = bench::statusKiB("VmHWM");
    const auto start = Clock::now();
    const WorkflowConverter::Result r = WorkflowConverter::convertUI(nested, info);
    convert = std::min(convert, secondsSince(start));
    addedKiB = std::max(addedKiB, bench::statusKiB("VmHWM") - before);
    nodes = r.prompt.size();
  }
  std::printf("convert a nested workflow of %zu nodes (%.1f KiB of JSON): %.4f s, peak memory +%.1f MiB\n", nodes,
              static_cast<double>(workflow.size()) / 1024, convert, static_cast<double>(addedKiB) / 1024);
  return 0;
}
