#include "app/Dictation.h"

#include <QPointer>

#include "capture/TakeInProgress.h"

namespace brevanto {

Dictation::Engine& Dictation::engine() {
  static Engine installed;
  return installed;
}

Dictation::Dictation(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Dictation::~Dictation() = default;

void Dictation::start(std::string from, bool microphoneGranted, TextHandler text, ProblemHandler problem) {
  if (isListening()) return;
  if (takeInProgress()) return problem(std::string(kWhileRecording));
  if (!microphoneGranted) return problem(std::string(kNoPermission));
  if (!engine()) return problem(std::string(kNoRecogniser));
  if (!from.empty() && from.back() != ' ') from += ' ';
  problem(std::nullopt);
  QPointer<Dictation> self(this);
  listening_ = engine()(
      [self, from, text](const std::string& words) {
        if (self && self->isListening()) text(from + words);
      },
      [self, problem](const std::string& sentence) {
        if (self) problem(sentence);
      });
  if (listening_) emit listeningChanged(true);
}

void Dictation::stop() {
  if (!listening_) return;
  listening_.reset();
  emit listeningChanged(false);
}

}  // namespace brevanto
