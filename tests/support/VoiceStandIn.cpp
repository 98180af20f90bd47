/*
 * Answers speech-service requests over plain HTTP on a local port with canned replies or a test's
 * own. A connection's bytes gather until a request is whole; it is then recorded, matched by path
 * suffix against the route list from its end, and answered after its delay, or parked until enough
 * requests are in flight. There is no thread or lock here: sockets and timers run in the event
 * loop of the thread that constructed the object, so that loop has to keep running for replies to
 * come.
 */
#include "support/VoiceStandIn.h"

#include <cmath>
#include <fstream>
#include <utility>

#include <unistd.h>

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "support/MediaFiles.h"

namespace brevanto::testing {

// serve() stores names in lower case, so a name in any other spelling finds nothing.
std::optional<std::string> VoiceRequest::header(const std::string& lowerName) const {
  const auto it = headers.find(lowerName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> VoiceRequest::formField(const std::string& name) const {
  const std::string marker = "name=\"" + name + "\"";
  const auto at = body.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = body.find("\r\n\r\n", at);
  if (start == std::string::npos) return std::nullopt;
  // For name="a", a blank line, then hi and CRLF--, start is 8 and end is 14, so two characters
  // from 12 are returned. Without a closing boundary end is npos and the count runs to the end of
  // the body.
  const auto end = body.find("\r\n--", start + 4);
  return body.substr(start + 4, end - start - 4);
}

std::optional<std::string> VoiceRequest::json(const std::string& key) const {
  // Parsing with exceptions off gives a discarded value for bad input; that is no object, so it
  // ends as nullopt just as a missing key does.
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains(key)) return std::nullopt;
  // A string comes back without its quotes; other values come as JSON text, so 0.5 gives "0.5" and
  // true gives "true".
  return j[key].is_string() ? j[key].get<std::string>() : j[key].dump();
}

std::string VoiceStandIn::toneWave(int ms) {
  const int rate = 44100;
  // The product is taken in 64 bits, as 44100 × ms overflows a 32-bit int beyond about 48 seconds.
  // 900 ms give 39690 frames, so 79380 bytes of samples.
  const std::uint32_t frames = std::uint32_t(std::int64_t(rate) * ms / 1000);
  std::string out;
  const auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  };
  out += "RIFF";
  le(36 + frames * 2, 4);
  out += "WAVEfmt ";
  // The fmt chunk: 16 bytes long, format 1 for PCM, one channel, sample rate, bytes a second, 2
  // bytes a frame and 16 bits a sample.
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(rate, 4);
  le(rate * 2, 4);
  le(2, 2);
  le(16, 2);
  out += "data";
  le(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    le(std::uint32_t(std::uint16_t(std::int16_t(2000 * std::sin(2 * M_PI * 220 * i / rate)))), 2);
  return out;
}

std::string VoiceStandIn::toneMp3(int ms) {
  // Each length is made once per process and then reused, as making one goes through an encoder
  // and a file.
  static std::map<int, std::string> made;
  if (const auto it = made.find(ms); it != made.end()) return it->second;
  // The process id and the length in the name keep test programs running side by side from
  // overwriting each other's file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("brevanto-stand-in-" + std::to_string(::getpid()) + "-" + std::to_string(ms) + ".mp3");
  makeTone(file, ms / 1000.0, 44100, 1, "libmp3lame");
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return made[ms] = bytes;
}

namespace {

std::string base64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

bool endsWith(const std::string& path, const std::string& suffix) {
  // The query is cut off first, so "/v1/music?x=1" still ends in "music".
  const std::string bare = path.substr(0, path.find('?'));
  return bare.size() >= suffix.size() && bare.compare(bare.size() - suffix.size(), suffix.size(), suffix) == 0;
}

VoiceAnswer audio(int ms) { return {200, "audio/mpeg", VoiceStandIn::toneMp3(ms), {}}; }

// Each spoken character a tenth of a second.
VoiceAnswer timedSpeech(const VoiceRequest& request) {
  std::string text = request.json("text").value_or("");
  // Text to dialogue: the texts of its inputs, one after another.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_object() && body.contains("inputs") && body["inputs"].is_array())
    for (const auto& input : body["inputs"])
      if (input.is_object() && input.value("text", nlohmann::json()).is_string())
        text += (text.empty() ? "" : " ") + input["text"].get<std::string>();
  nlohmann::json characters = nlohmann::json::array(), starts = nlohmann::json::array(), ends = nlohmann::json::array();
  // "hey" gives starts of 0, 0.1 and 0.2, ends of 0.1, 0.2 and 0.3, and a clip of 300 ms.
  for (std::size_t i = 0; i < text.size(); ++i) {
    characters.push_back(std::string(1, text[i]));
    starts.push_back(0.1 * double(i));
    ends.push_back(0.1 * double(i + 1));
  }
  // At least 200 ms, so that an empty or one-letter text still asks for a clip of some length.
  const int ms = std::max(200, int(text.size()) * 100);
  nlohmann::json j = {
      {"audio_base64", base64(VoiceStandIn::toneMp3(ms))},
      {"alignment",
       {{"characters", characters}, {"character_start_times_seconds", starts}, {"character_end_times_seconds", ends}}}};
  return {200, "application/json", j.dump(), {}};
}

// Two words a clip: "haan" at 0.5 s and "bilkul" at 1 s of the clip.
VoiceAnswer transcription(const VoiceRequest&) {
  nlohmann::json j = {
      {"transcript", "haan bilkul"},
      {"timestamps",
       {{"words", {"haan", "bilkul"}}, {"start_time_seconds", {0.5, 1.0}}, {"end_time_seconds", {0.9, 1.6}}}}};
  return {200, "application/json", j.dump(), {}};
}

}  // namespace

struct VoiceStandIn::Impl {
  QTcpServer server;
  std::vector<std::pair<std::string, std::function<VoiceAnswer(const VoiceRequest&)>>> routes;
  std::vector<VoiceRequest> recorded;
  std::chrono::milliseconds transcriptionDelay{0};
  int inFlight = 0;
  int mostInFlight = 0;
  // Answers wait (their delays not yet running) until this many requests are in
  // flight at once, or the limit has passed since the first one waited.
  int holdUntil = 0;
  std::chrono::milliseconds holdLimit{0};
  std::vector<std::function<void()>> held;

  void releaseHeld() {
    // Cleared first, which makes a hold good for one batch; requests read later are answered
    // without being parked.
    holdUntil = 0;
    for (auto& start : std::exchange(held, {})) start();
  }

  VoiceAnswer answerFor(const VoiceRequest& request) {
    // Later routes win: a test's own answer replaces the canned one.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
      if (endsWith(request.path, it->first)) return it->second(request);
    return {404, "application/json", R"({"detail":{"status":"not_found","message":"no such route"}})", {}};
  }

  void serve(QTcpSocket* socket) {
    // Kept by the lambda between reads, since a request can arrive in pieces; the head is parsed
    // anew on each read until the whole body is there.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      VoiceRequest request;
      const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0).toStdString();
      request.path = first.value(1).toStdString();
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const std::string name = line.left(colon).trimmed().toLower().toStdString();
        const std::string value = line.mid(colon + 1).trimmed().toStdString();
        request.headers[name] = value;
        if (name == "content-length") length = qsizetype(std::stoll(value));
      }
      if (buffer->size() < headEnd + 4 + length) return;
      request.body = buffer->mid(headEnd + 4, length).toStdString();
      buffer->remove(0, headEnd + 4 + length);
      recorded.push_back(request);
      VoiceAnswer answer = answerFor(request);
      // The longer of the two delays counts: 50 ms from the route and 300 ms set by the test make
      // 300.
      if (endsWith(request.path, "speech-to-text")) answer.delay = std::max(answer.delay, transcriptionDelay);
      // Counted before any wait, so requests that overlap while delayed or held show up in the
      // maximum.
      mostInFlight = std::max(mostInFlight, ++inFlight);
      // The client may leave during the delay, and the socket then deletes itself; the guard turns
      // null instead of dangling.
      QPointer<QTcpSocket> guard(socket);
      auto start = [this, guard, answer] {
        // The server, not the socket, is the timer's context: inFlight must come down even when
        // the socket is gone.
        QTimer::singleShot(answer.delay, &server, [this, guard, answer] {
          --inFlight;
          if (!guard) return;
          QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                             " X\r\nContent-Type: " + QByteArray::fromStdString(answer.contentType) +
                             "\r\nContent-Length: " + QByteArray::number(qsizetype(answer.body.size())) +
                             "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(answer.body);
          guard->write(reply);
          guard->disconnectFromHost();
        });
      };
      // With holdUntil at 3 the first two requests are parked at counts 1 and 2; the third brings
      // the count to 3, releases both and starts its own delay. The limit's timer is started by
      // the first parked one.
      if (holdUntil > 0 && inFlight < holdUntil) {
        if (held.empty()) QTimer::singleShot(holdLimit, &server, [this] { releaseHeld(); });
        held.push_back(std::move(start));
      } else {
        if (holdUntil > 0) releaseHeld();
        start();
      }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
};

VoiceStandIn::VoiceStandIn() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  impl->routes = {
      {"sound-generation", [](const VoiceRequest&) { return audio(1200); }},
      {"music", [](const VoiceRequest&) { return audio(3000); }},
      {"audio-isolation", [](const VoiceRequest&) { return audio(2000); }},
      {"with-timestamps", timedSpeech},
      {"voices/add",
       [](const VoiceRequest&) {
         return VoiceAnswer{200, "application/json", R"({"voice_id":"clone-1"})", {}};
       }},
      {"speech-to-text", transcription},
      // A dubbing project made for the uploaded file, as the service answers it; its
      // state and languages are each test's own.
      {"dubbing/project",
       [](const VoiceRequest& request) {
         const std::string target = request.formField("target_language").value_or("");
         return VoiceAnswer{
             200, "application/json", nlohmann::json{{"project_id", "proj-1"}, {"language_ids", {target}}}.dump(), {}};
       }},
      {"sarvam/translate",
       [](const VoiceRequest& request) {
         // Sarvam's reply form; the text marked as translated into Hindi.
         const std::string input = request.json("input").value_or("");
         return VoiceAnswer{200,
                            "application/json",
                            nlohmann::json{{"request_id", "standin"},
                                           {"translated_text", "\u0905\u0928\u0941\u0935\u093E\u0926 " + input},
                                           {"source_language_code", request.json("source_language_code").value_or("")}}
                                .dump(),
                            {}};
       }},
      {"sarvam/text-to-speech",
       [](const VoiceRequest&) {
         return VoiceAnswer{200, "application/json", nlohmann::json{{"audios", {base64(toneWave(900))}}}.dump(), {}};
       }},
  };
  // Port 0 has the system pick a free one, which the URL getters then read back.
  impl->server.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&impl->server, &QTcpServer::newConnection, &impl->server, [impl] {
    while (QTcpSocket* socket = impl->server.nextPendingConnection()) impl->serve(socket);
  });
}

VoiceStandIn::~VoiceStandIn() = default;

std::string VoiceStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->server.serverPort()); }

std::string VoiceStandIn::elevenLabsURL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->server.serverPort()) + "/v1/";
}

// Routes whose names begin with sarvam/ match through this prefix, so the two have to change
// together.
std::string VoiceStandIn::sarvamURL() const {
  return "http://127.0.0.1:" + std::to_string(impl_->server.serverPort()) + "/sarvam/";
}

void VoiceStandIn::answer(const std::string& suffix, std::function<VoiceAnswer(const VoiceRequest&)> answer) {
  // Takes effect for requests read from now on; an earlier entry for the same suffix stays in the
  // list but is no longer reached.
  impl_->routes.emplace_back(suffix, std::move(answer));
}

void VoiceStandIn::refuse(const std::string& suffix, int status, std::string body) {
  answer(suffix, [status, body](const VoiceRequest&) { return VoiceAnswer{status, "application/json", body, {}}; });
}

void VoiceStandIn::setTranscriptionDelay(std::chrono::milliseconds delay) { impl_->transcriptionDelay = delay; }

void VoiceStandIn::holdAnswersUntilInFlight(int requests, std::chrono::milliseconds limit) {
  impl_->holdUntil = requests;
  impl_->holdLimit = limit;
}

std::vector<VoiceRequest> VoiceStandIn::requests() const { return impl_->recorded; }

std::vector<VoiceRequest> VoiceStandIn::requestsTo(const std::string& suffix) const {
  std::vector<VoiceRequest> found;
  for (const auto& r : impl_->recorded)
    if (endsWith(r.path, suffix)) found.push_back(r);
  return found;
}

// The highest count since construction; it is not reset between batches.
int VoiceStandIn::mostInFlight() const { return impl_->mostInFlight; }

}  // namespace brevanto::testing
