/*
 * Builds the ElevenLabs requests, sends them through a VoiceClient and turns the replies into
 * plain values or a VoiceError. Calls with a JSON body or none go through jsonRequest and
 * client.send; calls that carry files fill a VoiceForm and go through client.upload. Both speech
 * and speakLine end in decodeTimedSpeech, which hands the character timings to words. Dubbing is a
 * sequence: createDub gives the project id, dubLanguages and dubState are asked with it, and
 * download takes an address from a finished state. No state is kept between calls, so the caller
 * carries the ids and addresses along.
 */
#include "voice/ElevenLabs.h"

#include <algorithm>
#include <functional>

#include <QUrl>

#include "foundation/Json.h"
#include "foundation/Text.h"
#include "voice/service/VoiceService.h"

namespace brevanto::ElevenLabs {

namespace {

constexpr auto kService = VoiceServiceID::elevenLabs;

// The path is passed on as given, query included, so ids must go through segment before they are
// put into it. The wait is 120 s unless the caller names another.
QNetworkRequest jsonRequest(VoiceClient& client, std::string_view path, int timeoutMs = 120'000) {
  QNetworkRequest request(client.url(kService, path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setTransferTimeout(timeoutMs);
  return request;
}

QByteArray body(const Json& j) { return QByteArray::fromStdString(j.dump()); }

// Text that doesn't parse and JSON that isn't an object end in the same badResponse: the parse
// error is swallowed and control falls through to the throw below, with `detail` saying what was
// missed.
Json objectOf(const QByteArray& reply, std::string_view detail) {
  try {
    Json j = parseJson(std::string_view(reply.constData(), std::size_t(reply.size())));
    if (j.is_object()) return j;
  } catch (const std::exception&) {
  }
  throw VoiceError::badResponse(kService, detail);
}

// The program uploads WAVE files; other audio goes as MPEG-4 audio.
QByteArray audioType(const std::filesystem::path& path) {
  return path.extension() == ".wav" ? "audio/wav" : "audio/mp4";
}

// Percent-encodes reserved characters, so that an id holding "/" or "?" can't add a path level or
// start a query: "a/b" becomes "a%2Fb".
std::string segment(const std::string& text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// A missing or non-numeric value counts as 0, so 0 can also mean that the reply didn't say. A
// number written as a float loses its fraction: 12.9 gives 12.
std::int64_t integerOf(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return it->is_number_float() ? std::int64_t(it->get<double>()) : it->get<std::int64_t>();
}

}  // namespace

// For "H", "i", " ", "y" with starts 0, 0.1, 0.2, 0.3 and ends 0.1, 0.2, 0.3, 0.4 the result is
// "Hi" from 0 to 200 ms and "y" from 300 to 400 ms.
std::vector<Word> words(const Json& characters, const Json& starts, const Json& ends) {
  std::vector<Word> result;
  std::optional<Word> current;
  // Does nothing without an open word, so a run of spaces yields no empty words. The reset is
  // needed because an optional that was moved from still holds a value.
  const auto close = [&] {
    if (current) result.push_back(std::move(*current));
    current.reset();
  };
  const std::size_t n = std::min({characters.size(), starts.size(), ends.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // An entry of the wrong type is passed over without closing the word, so the characters on
    // either side of it stay joined.
    if (!characters[i].is_string() || !starts[i].is_number() || !ends[i].is_number()) continue;
    const std::string c = characters[i].get<std::string>();
    if (QString::fromStdString(c).trimmed().isEmpty()) {
      close();
      continue;
    }
    if (!current) {
      current = Word{};
      current->startMs = starts[i].get<double>() * 1000;
    }
    current->text += c;
    // Overwritten with each character, so the word ends where its last one does.
    current->endMs = ends[i].get<double>() * 1000;
  }
  // The last word usually has no white space after it to close it.
  close();
  return result;
}

TimedSpeech decodeTimedSpeech(const QByteArray& reply) {
  const Json j = objectOf(reply, "no audio");
  const auto audio = j.find("audio_base64");
  if (audio == j.end() || !audio->is_string()) throw VoiceError::badResponse(kService, "no audio");
  // Decoding stops at the first invalid character, so damaged base64 is reported as an error and
  // not returned as shortened audio.
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(audio->get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw VoiceError::badResponse(kService, "no audio");
  TimedSpeech speech;
  speech.audio = *decoded;
  auto alignment = j.find("alignment");
  // The normalized timings are a substitute only when the plain ones are missing or not an object;
  // a plain object with empty lists is still used.
  if (alignment == j.end() || !alignment->is_object()) alignment = j.find("normalized_alignment");
  // Audio without timings is a valid result: no words and a duration of 0.
  if (alignment == j.end() || !alignment->is_object()) return speech;
  const auto list = [&](const char* key) {
    const auto it = alignment->find(key);
    return it != alignment->end() && it->is_array() ? *it : Json::array();
  };
  const Json ends = list("character_end_times_seconds");
  speech.words = words(list("characters"), list("character_start_times_seconds"), ends);
  // Taken from the raw end list, not from the last word, so a trailing space or an end time past
  // the shorter lists still counts towards the duration.
  if (!ends.empty() && ends.back().is_number()) speech.durationMs = ends.back().get<double>() * 1000;
  return speech;
}

QCoro::Task<Credit> credit(VoiceClient& client) {
  QNetworkRequest request = jsonRequest(client, "user/subscription");
  const QByteArray reply = co_await client.send(kService, std::move(request));
  const Json j = objectOf(reply, "no subscription");
  Credit c;
  c.used = integerOf(j, "character_count");
  c.limit = integerOf(j, "character_limit");
  // Null, text or a missing key leaves resetsAt unset, which keeps an unknown reset apart from a
  // real date.
  if (const auto reset = j.find("next_character_count_reset_unix"); reset != j.end() && reset->is_number())
    c.resetsAt = QDateTime::fromSecsSinceEpoch(std::int64_t(reset->get<double>()), Qt::UTC);
  if (const auto tier = j.find("tier"); tier != j.end() && tier->is_string()) c.tier = tier->get<std::string>();
  co_return c;
}

QCoro::Task<std::vector<Voice>> voices(VoiceClient& client) {
  QNetworkRequest request = jsonRequest(client, "voices");
  const QByteArray reply = co_await client.send(kService, std::move(request));
  const Json j = objectOf(reply, "no voices");
  const auto list = j.find("voices");
  if (list == j.end() || !list->is_array()) throw VoiceError::badResponse(kService, "no voices");
  std::vector<Voice> result;
  for (const Json& v : *list) {
    // An entry that isn't an object condemns the whole list, while an object without a text id is
    // just skipped, since nothing could be spoken with it. A voice without a name shows its id.
    if (!v.is_object()) throw VoiceError::badResponse(kService, "no voices");
    const auto id = v.find("voice_id");
    if (id == v.end() || !id->is_string()) continue;
    const auto name = v.find("name");
    result.push_back({id->get<std::string>(),
                      name != v.end() && name->is_string() ? name->get<std::string>() : id->get<std::string>()});
  }
  co_return result;
}

// The strings are taken by value because the coroutine must own them past its suspension; client
// is only a reference and must outlive the task.
QCoro::Task<TimedSpeech> speech(VoiceClient& client, std::string voice, std::string text) {
  // The id goes into the path as one segment, whatever it holds.
  const std::string path = "text-to-speech/" + segment(voice) + "/with-timestamps?output_format=mp3_44100_128";
  Json j = Json::object();
  j["text"] = text;
  j["model_id"] = std::string(kSpeechModel);
  // Every argument named: GCC 12 mishandles temporaries across a suspension.
  QNetworkRequest request = jsonRequest(client, path);
  QByteArray payload = body(j);
  const QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return decodeTimedSpeech(reply);
}

bool speaksWithoutSpeed(std::string_view model) {
  return std::find(std::begin(kV4Models), std::end(kV4Models), model) != std::end(kV4Models);
}

// Chooses between two request shapes by model. Both replies are read by decodeTimedSpeech, so both
// paths must ask for timestamps.
std::pair<std::string, Json> lineSpeechRequest(const LineSpeech& line) {
  // The neighbours are context only: the end of the line before, the start of the one after.
  const auto lastOf = [](const std::string& text, std::size_t count) {
    const std::size_t total = characterCount(text);
    if (total <= count) return text;
    // The text before the tail is measured in bytes, so the cut falls between characters. With 350
    // characters and a count of 300, the first 50 are measured and the 300 after them returned.
    return text.substr(firstCharacters(text, total - count).size());
  };
  const auto firstOf = [](const std::string& text, std::size_t count) {
    return std::string(firstCharacters(text, count));
  };
  Json j = Json::object();
  j["model_id"] = line.model;
  // Here the voice goes into the body and not the path, the following line is called future_text,
  // and each neighbour is cut to 100 characters where the other shape allows 300. A given speed is
  // dropped.
  if (speaksWithoutSpeed(line.model)) {
    j["inputs"] = Json::array({Json{{"text", line.text}, {"voice_id", line.voice}}});
    if (line.language) j["language_code"] = *line.language;
    if (line.previous) j["previous_text"] = lastOf(*line.previous, 100);
    if (line.next) j["future_text"] = firstOf(*line.next, 100);
    return {"text-to-dialogue/with-timestamps?output_format=mp3_44100_128", j};
  }
  j["text"] = line.text;
  // The multilingual model finds the language itself and takes no code.
  if (line.language && line.model != kSpeechModel) j["language_code"] = *line.language;
  // A speed of exactly 1 is treated like none, so no voice_settings are sent.
  if (line.speed && *line.speed != 1) j["voice_settings"] = Json{{"speed", *line.speed}};
  if (line.previous) j["previous_text"] = lastOf(*line.previous, 300);
  if (line.next) j["next_text"] = firstOf(*line.next, 300);
  return {"text-to-speech/" + segment(line.voice) + "/with-timestamps?output_format=mp3_44100_128", j};
}

QCoro::Task<TimedSpeech> speakLine(VoiceClient& client, LineSpeech line) {
  auto [path, j] = lineSpeechRequest(line);
  QNetworkRequest request = jsonRequest(client, path);
  QByteArray payload = body(j);
  const QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return decodeTimedSpeech(reply);
}

QCoro::Task<QByteArray> soundEffect(VoiceClient& client, std::string description, std::optional<double> seconds) {
  Json j = Json::object();
  j["text"] = description;
  j["prompt_influence"] = 0.5;
  // 0.1 becomes 0.5 and 45 becomes 30. Without a value the key is left out, which leaves the
  // length to the service.
  if (seconds) j["duration_seconds"] = std::clamp(*seconds, 0.5, 30.0);
  QNetworkRequest request = jsonRequest(client, "sound-generation?output_format=mp3_44100_128");
  QByteArray payload = body(j);
  QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return reply;
}

QCoro::Task<QByteArray> music(VoiceClient& client, std::string prompt, double lengthMs, bool instrumental) {
  Json j = Json::object();
  j["prompt"] = prompt;
  // Clamped before the conversion, so that a huge double can't overflow the integer: 1500 becomes
  // 3000 and 90500.7 becomes 90500.
  j["music_length_ms"] = std::int64_t(std::clamp(lengthMs, 3000.0, 600000.0));
  j["force_instrumental"] = instrumental;
  // Music is given 600 s in place of the default 120.
  QNetworkRequest request = jsonRequest(client, "music", 600'000);
  QByteArray payload = body(j);
  QByteArray reply = co_await client.send(kService, std::move(request), "POST", std::move(payload));
  co_return reply;
}

QCoro::Task<QByteArray> isolateVoice(VoiceClient& client, std::filesystem::path file) {
  VoiceForm form;
  form.file("audio", file, audioType(file), kLargestIsolation);
  // Built without jsonRequest, whose JSON content type would be wrong for a form.
  QNetworkRequest request(client.url(kService, "audio-isolation"));
  request.setTransferTimeout(900'000);
  QByteArray reply = co_await client.upload(kService, request, form);
  co_return reply;
}

QCoro::Task<std::string> cloneVoice(VoiceClient& client, std::string name, std::vector<std::filesystem::path> files) {
  VoiceForm form;
  form.field("name", QByteArray::fromStdString(name))
      .field("description", "Made by Brevanto from your recordings")
      .field("remove_background_noise", "true");
  // Each recording is added under the same field name, so one upload carries them all.
  for (const auto& f : files) form.file("files", f, audioType(f));
  QNetworkRequest request(client.url(kService, "voices/add"));
  request.setTransferTimeout(300'000);
  const QByteArray reply = co_await client.upload(kService, request, form);
  const Json j = objectOf(reply, "no voice_id");
  const auto id = j.find("voice_id");
  if (id == j.end() || !id->is_string()) throw VoiceError::badResponse(kService, "no voice_id");
  co_return id->get<std::string>();
}

QCoro::Task<> deleteVoice(VoiceClient& client, std::string id) {
  try {
    const std::string path = "voices/" + segment(id);
    QNetworkRequest request = jsonRequest(client, path);
    co_await client.send(kService, std::move(request), "DELETE");
  } catch (const VoiceError& e) {
    // The status is recognised by the wording of the error text, so " said 404:" must stay in the
    // message that VoiceError makes. Any other failure is thrown on to the caller.
    if (e.which() != VoiceError::Case::http || std::string(e.what()).find(" said 404:") == std::string::npos) throw;
  }
}

// ---- dubbing projects -------------------------------------------------------------------

namespace {

constexpr int kDubbingTimeoutMs = 900'000;
constexpr std::size_t kMostKeyterms = 1000;
constexpr std::size_t kKeytermLength = 50;

// Gives an address only if it parses strictly and is absolute. A missing, malformed or relative
// one is nullopt alike.
std::optional<QUrl> urlOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const QUrl url(QString::fromStdString(it->get<std::string>()), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

std::vector<std::string> languageIDs(const Json& reply) {
  std::vector<std::string> ids;
  if (!reply.is_object()) return ids;
  const auto it = reply.find("language_ids");
  if (it == reply.end() || !it->is_array()) return ids;
  for (const auto& id : *it) {
    // One entry that isn't text voids the whole list, so callers get a complete list or an empty
    // one.
    if (!id.is_string()) return {};
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// Throws for text that doesn't parse. Valid JSON of another type, null included, is returned, so
// the readers check for an object themselves.
Json parsedOrNull(const QByteArray& reply) {
  try {
    return parseJson(std::string_view(reply.constData(), std::size_t(reply.size())));
  } catch (const std::exception&) {
    throw VoiceError::badResponse(kService, "not JSON");
  }
}

}  // namespace

std::string cleanKeyterm(std::string_view term) {
  std::string kept;
  for (char c : term)
    if (std::string_view("<>{}[]\\;").find(c) == std::string_view::npos) kept.push_back(c);
  // Trimmed after the removal, because dropping a bracket can expose a space: "< a >" becomes " a
  // " and then "a".
  const auto first = kept.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(" \t") - first + 1);
  // The first 50 characters, never a character cut in half.
  const std::u32string points = QString::fromStdString(kept).toStdU32String();
  // Counted in code points, so an emoji that takes two UTF-16 units is one character here.
  if (points.size() <= kKeytermLength) return kept;
  return QString::fromStdU32String(points.substr(0, kKeytermLength)).toStdString();
}

QCoro::Task<DubProject> createDub(VoiceClient& client, std::filesystem::path file, std::optional<std::string> source,
                                  std::string target, std::vector<std::string> keyterms) {
  VoiceForm form;
  form.file("file", file, file.extension() == ".mp4" ? "video/mp4" : "audio/mp4");
  if (source) form.field("source_language", QByteArray::fromStdString(*source));
  form.field("target_language", QByteArray::fromStdString(target))
      .field("model_id", "dubbing_v2")
      .field("reference", "Brevanto");
  std::size_t sent = 0;
  for (const auto& term : keyterms) {
    // Counts the terms looked at, not those sent: one that cleans to nothing still uses up a
    // place.
    if (sent++ >= kMostKeyterms) break;
    const std::string clean = cleanKeyterm(term);
    if (!clean.empty()) form.field("keyterms", QByteArray::fromStdString(clean));
  }
  QNetworkRequest request(client.url(kService, "dubbing/project"));
  request.setTransferTimeout(kDubbingTimeoutMs);
  const QByteArray reply = co_await client.upload(kService, request, form);
  const Json j = objectOf(reply, "no project_id");
  const auto id = j.find("project_id");
  // An empty id is refused too, since the later calls build their paths from it.
  if (id == j.end() || !id->is_string() || id->get<std::string>().empty())
    throw VoiceError::badResponse(kService, "no project_id");
  DubProject project{id->get<std::string>(), std::nullopt};
  // The languages are optional in this reply; without them languageID stays unset and dubLanguages
  // can ask for them.
  if (const auto ids = languageIDs(j); !ids.empty()) project.languageID = ids.front();
  co_return project;
}

QCoro::Task<std::vector<std::string>> dubLanguages(VoiceClient& client, std::string project) {
  QNetworkRequest request = jsonRequest(client, "dubbing/project/" + segment(project));
  const QByteArray reply = co_await client.send(kService, std::move(request));
  co_return languageIDs(parsedOrNull(reply));
}

// Whatever isn't clearly finished or failed reads as running: an unknown status, missing outputs
// or an unusable audio address. A caller that polls then simply asks again; only text that isn't
// JSON throws.
DubTargetState readDubState(const QByteArray& reply) {
  const Json j = parsedOrNull(reply);
  DubTargetState state;
  if (!j.is_object()) return state;
  const auto status = j.find("status");
  if (status == j.end() || !status->is_string()) return state;
  const std::string text = status->get<std::string>();
  if (text == "completed" || text == "stale") {
    const auto outputs = j.find("outputs");
    if (outputs == j.end() || !outputs->is_object()) return state;
    const auto audio = urlOf(*outputs, "lossless_audio");
    if (!audio) return state;
    // Set only once the audio address is known, so a done state has one. Subtitles may still be
    // missing.
    state.kind = DubTargetState::Kind::done;
    state.audio = *audio;
    state.subtitles = urlOf(*outputs, "subtitles");
  } else if (text == "failed") {
    state.kind = DubTargetState::Kind::failed;
    // Stands unless the reply carries a message that isn't empty.
    state.message = "the dub failed";
    const auto error = j.find("error");
    if (error != j.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string() && !message->get<std::string>().empty())
        state.message = message->get<std::string>();
    }
  }
  return state;
}

QCoro::Task<DubTargetState> dubState(VoiceClient& client, std::string project, std::string language) {
  QNetworkRequest request =
      jsonRequest(client, "dubbing/project/" + segment(project) + "/language/" + segment(language));
  const QByteArray reply = co_await client.send(kService, std::move(request));
  co_return readDubState(reply);
}

QCoro::Task<QByteArray> download(VoiceClient& client, QUrl address, std::int64_t largest) {
  // The address comes from the service's reply: only a secure one is followed, and
  // it never gets the key.
  if (address.scheme() != QStringLiteral("https") || address.host().isEmpty())
    throw VoiceError::badResponse(kService, "a download address that isn't https");
  QNetworkRequest request(address);
  request.setTransferTimeout(kDubbingTimeoutMs);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The limit goes along with the request and is checked again on the body below, where exactly
  // `largest` bytes still pass.
  request.setAttribute(kLargestReplyAttribute, qint64(largest));
  const VoiceReply reply = co_await client.fetchWithoutKey(std::move(request));
  if (reply.status < 200 || reply.status > 299)
    throw VoiceError::http(kService, reply.status, "download failed; the link may have expired");
  if (reply.body.size() > largest) throw VoiceError::badResponse(kService, "a dubbed file that is too large");
  co_return reply.body;
}

}  // namespace brevanto::ElevenLabs
