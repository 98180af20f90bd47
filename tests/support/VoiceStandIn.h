#pragma once
// A recording stand-in for the ElevenLabs and Sarvam APIs on 127.0.0.1, serving on
// the test's own thread (the client's requests are answered while the test awaits
// them). Every route answers canned audio or JSON after an optional delay; a route
// may be told to refuse with a status and body. Requests are recorded with their
// headers and bodies, and the most answered at once is counted.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::testing {

struct VoiceRequest {
  std::string method;
  std::string path;                            // with the query
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::optional<std::string> header(const std::string& lowerName) const;
  // A text field of a multipart body; none when absent.
  std::optional<std::string> formField(const std::string& name) const;
  // The JSON body's text, or none.
  std::optional<std::string> json(const std::string& key) const;
};

struct VoiceAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};
};

class VoiceStandIn {
 public:
  VoiceStandIn();
  ~VoiceStandIn();
  VoiceStandIn(const VoiceStandIn&) = delete;
  VoiceStandIn& operator=(const VoiceStandIn&) = delete;

  // "http://127.0.0.1:PORT", where any other service's stand-in routes answer.
  std::string baseURL() const;
  // "http://127.0.0.1:PORT/v1/" (ElevenLabs) and "http://127.0.0.1:PORT/sarvam/".
  std::string elevenLabsURL() const;
  std::string sarvamURL() const;

  // Replaces the answer of the routes whose path (without the query) ends with
  // `suffix` ("sound-generation", "speech-to-text", "voices/add").
  void answer(const std::string& suffix, std::function<VoiceAnswer(const VoiceRequest&)> answer);
  void refuse(const std::string& suffix, int status, std::string body = "{}");
  // Every speech-to-text clip answered after this delay.
  void setTranscriptionDelay(std::chrono::milliseconds delay);
  // Holds every answer back until `requests` are in flight at once (or `limit` has
  // passed since the first was held), then lets each run its own delay: a test of
  // requests sent side by side holds however slowly the machine sends them.
  void holdAnswersUntilInFlight(int requests, std::chrono::milliseconds limit);

  std::vector<VoiceRequest> requests() const;
  std::vector<VoiceRequest> requestsTo(const std::string& suffix) const;
  int mostInFlight() const;

  // A WAVE file of a quiet tone, `ms` long (44.1 kHz, mono, 16-bit).
  static std::string toneWave(int ms);
  // An MP3 of a tone, `ms` long (made once per length with ffmpeg), as the
  // services send their audio.
  static std::string toneMp3(int ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::testing
