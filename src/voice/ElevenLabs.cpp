#include "voice/ElevenLabs.h"

#include <algorithm>
#include <functional>

#include <QFile>
#include <QHttpMultiPart>
#include <QUrl>

#include "foundation/Json.h"
#include "voice/VoiceService.h"

namespace brevanto::ElevenLabs {

namespace {

constexpr auto kService = VoiceServiceID::elevenLabs;

QNetworkRequest jsonRequest(VoiceClient& client, std::string_view path, int timeoutMs = 120'000) {
  QNetworkRequest request(client.url(kService, path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(timeoutMs);
  return request;
}

QByteArray body(const Json& j) { return QByteArray::fromStdString(j.dump()); }

Json objectOf(const QByteArray& reply, std::string_view detail) {
  try {
    Json j = parseJson(std::string_view(reply.constData(), std::size_t(reply.size())));
    if (j.is_object()) return j;
  } catch (const std::exception&) {
  }
  throw VoiceError::badResponse(kService, detail);
}

QHttpPart textPart(const QByteArray& name, const QByteArray& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
  part.setBody(value);
  return part;
}

// A file part read from disk as the upload goes; the file belongs to the parts.
bool appendFile(QHttpMultiPart& parts, const QByteArray& name, const std::filesystem::path& path) {
  auto* file = new QFile(QString::fromStdString(path.string()), &parts);
  if (!file->open(QIODevice::ReadOnly)) return false;
  QHttpPart part;
  part.setHeader(
      QNetworkRequest::ContentDispositionHeader,
      "form-data; name=\"" + name + "\"; filename=\"" + QByteArray::fromStdString(path.filename().string()) + "\"");
  // The program uploads WAVE files; other audio goes as MPEG-4 audio.
  part.setHeader(QNetworkRequest::ContentTypeHeader, path.extension() == ".wav" ? "audio/wav" : "audio/mp4");
  part.setBodyDevice(file);
  parts.append(part);
  return true;
}

void requireReadable(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) throw Error("Couldn't read " + path.filename().string() + ".");
}

}  // namespace

TimedSpeech decodeTimedSpeech(const QByteArray& reply) {
  const Json j = objectOf(reply, "no audio");
  const auto audio = j.find("audio_base64");
  if (audio == j.end() || !audio->is_string()) throw VoiceError::badResponse(kService, "no audio");
  TimedSpeech speech;
  speech.audio = QByteArray::fromBase64(QByteArray::fromStdString(audio->get<std::string>()));
  auto alignment = j.find("alignment");
  if (alignment == j.end() || !alignment->is_object()) alignment = j.find("normalized_alignment");
  if (alignment == j.end() || !alignment->is_object()) return speech;
  const auto list = [&](const char* key) {
    const auto it = alignment->find(key);
    return it != alignment->end() && it->is_array() ? *it : Json::array();
  };
  const Json characters = list("characters"), starts = list("character_start_times_seconds"),
             ends = list("character_end_times_seconds");
  const std::size_t n = std::min({characters.size(), starts.size(), ends.size()});
  std::optional<Word> current;
  const auto close = [&] {
    if (current) speech.words.push_back(std::move(*current));
    current.reset();
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!characters[i].is_string() || !starts[i].is_number() || !ends[i].is_number()) continue;
    const std::string c = characters[i].get<std::string>();
    const double startMs = starts[i].get<double>() * 1000, endMs = ends[i].get<double>() * 1000;
    speech.durationMs = std::max(speech.durationMs, endMs);
    if (QString::fromStdString(c).trimmed().isEmpty()) {
      close();
      continue;
    }
    if (!current) {
      current = Word{};
      current->startMs = startMs;
    }
    current->text += c;
    current->endMs = endMs;
  }
  close();
  return speech;
}

QCoro::Task<TimedSpeech> speech(VoiceClient& client, std::string voice, std::string text) {
  // The id goes into the path as one segment, whatever it holds.
  const std::string path = "text-to-speech/" + QUrl::toPercentEncoding(QString::fromStdString(voice)).toStdString() +
                           "/with-timestamps?output_format=mp3_44100_128";
  Json j = Json::object();
  j["text"] = text;
  j["model_id"] = std::string(kSpeechModel);
  // Every argument named: GCC 12 mishandles temporaries across a suspension.
  QNetworkRequest request = jsonRequest(client, path);
  QByteArray payload = body(j);
  const QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return decodeTimedSpeech(reply);
}

QCoro::Task<QByteArray> soundEffect(VoiceClient& client, std::string description, std::optional<double> seconds) {
  Json j = Json::object();
  j["text"] = description;
  j["prompt_influence"] = 0.5;
  if (seconds) j["duration_seconds"] = std::clamp(*seconds, 0.5, 30.0);
  QNetworkRequest request = jsonRequest(client, "sound-generation?output_format=mp3_44100_128");
  QByteArray payload = body(j);
  QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return reply;
}

QCoro::Task<QByteArray> music(VoiceClient& client, std::string prompt, double lengthMs, bool instrumental) {
  Json j = Json::object();
  j["prompt"] = prompt;
  j["music_length_ms"] = std::int64_t(std::clamp(lengthMs, 3000.0, 600000.0));
  j["force_instrumental"] = instrumental;
  QNetworkRequest request = jsonRequest(client, "music", 600'000);
  QByteArray payload = body(j);
  QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return reply;
}

QCoro::Task<QByteArray> isolateVoice(VoiceClient& client, std::filesystem::path file) {
  requireReadable(file);
  QNetworkRequest request(client.url(kService, "audio-isolation"));
  request.setTransferTimeout(900'000);
  std::function<QHttpMultiPart*()> parts = [file] {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    appendFile(*form, "audio", file);
    return form;
  };
  QByteArray reply = co_await client.upload(kService, request, std::move(parts));
  co_return reply;
}

QCoro::Task<std::string> cloneVoice(VoiceClient& client, std::string name, std::vector<std::filesystem::path> files) {
  for (const auto& f : files) requireReadable(f);
  QNetworkRequest request(client.url(kService, "voices/add"));
  request.setTransferTimeout(300'000);
  std::function<QHttpMultiPart*()> parts = [name, files] {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(textPart("name", QByteArray::fromStdString(name)));
    form->append(textPart("description", "Made by Brevanto from your recordings"));
    form->append(textPart("remove_background_noise", "true"));
    for (const auto& f : files) appendFile(*form, "files", f);
    return form;
  };
  const QByteArray reply = co_await client.upload(kService, request, std::move(parts));
  const Json j = objectOf(reply, "no voice_id");
  const auto id = j.find("voice_id");
  if (id == j.end() || !id->is_string()) throw VoiceError::badResponse(kService, "no voice_id");
  co_return id->get<std::string>();
}

QCoro::Task<> deleteVoice(VoiceClient& client, std::string id) {
  try {
    const std::string path = "voices/" + QUrl::toPercentEncoding(QString::fromStdString(id)).toStdString();
    QNetworkRequest request = jsonRequest(client, path);
    co_await client.send(kService, std::move(request), "DELETE");
  } catch (const VoiceError& e) {
    if (e.which() != VoiceError::Case::http || std::string(e.what()).find(" said 404:") == std::string::npos) throw;
  }
}

}  // namespace brevanto::ElevenLabs
