/*
 * Takes a project's dub from plan to finished track, with the saved script as the meeting point:
 * planning writes it, and translating, line edits and making read it back, change it and save it.
 * Long work is handed to startJob, which runs one operation at a time per bundle and language and
 * gives it a cancel flag to look at between waits. Results are saved as they arrive, so that a
 * stopped or failed run picks up with the lines still open. Each successful save of the script
 * raises the revision. Making ends in a mix, a transcript of the dubbed words and an edit version
 * that points to both.
 */
#include "dubbing/DubCenter.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

#include "dubbing/DubAutomatic.h"
#include "dubbing/DubCost.h"
#include "dubbing/DubEngine.h"
#include "dubbing/DubError.h"
#include "dubbing/DubLanguages.h"
#include "dubbing/DubMix.h"
#include "dubbing/DubText.h"
#include "foundation/Joined.h"
#include "foundation/Text.h"
#include "platform/async/OffMainThread.h"
#include "voice/Sarvam.h"
#include "voice/service/VoiceService.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

Q_LOGGING_CATEGORY(editorLog, "editor")

constexpr std::string_view kTranslating = "Translating";
constexpr std::string_view kSeparating = "Separating your voice from the background";
constexpr std::string_view kSpeaking = "Speaking";
constexpr std::string_view kMixing = "Mixing";
constexpr std::string_view kUploading = "Uploading the microphone to ElevenLabs";
constexpr std::string_view kDubbingRemotely = "ElevenLabs is dubbing (a few minutes)";

// The pair as noTranslator errors show it: the two language names with "to" between them.
std::string pairLabel(std::string_view source, std::string_view target) {
  return DubLanguages::nameOf(source) + " to " + DubLanguages::nameOf(target);
}

}  // namespace

DubCenter::DubCenter(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {
  // The filter goes by kind alone, not by key or by jobs_, so a listener has to ask progressOf for
  // the dub it shows.
  watch_ = std::make_unique<JobWatch>(board(), [this](const Job& record) {
    if (record.kind == kJobKind) emit progressChanged();
  });
}

DubCenter::~DubCenter() = default;

// ---- jobs ---------------------------------------------------------------------------------

std::string DubCenter::jobKey(const fs::path& bundle, std::string_view language) {
  // Tags that dubCode maps to one code share a key, so their jobs wait for each other.
  return bundle.string() + "#" + DubLanguages::dubCode(language);
}

bool DubCenter::isRunning(const fs::path& bundle, std::string_view language) const {
  return jobs_.contains(jobKey(bundle, language));
}

void DubCenter::cancel(const fs::path& bundle, std::string_view language) {
  // This only asks: the entry stays in jobs_, and isRunning stays true, until the operation has
  // returned and startJob has cleaned up.
  if (const auto it = jobs_.find(jobKey(bundle, language)); it != jobs_.end()) it->second.job->requestCancel();
}

std::optional<DubCenter::Progress> DubCenter::progressOf(const fs::path& bundle, std::string_view language) const {
  const auto record = board().latest(kJobKind, jobKey(bundle, language));
  // A job that has not reported yet shows no progress, as one that has ended.
  if (!record || !record->running() || !record->steps) return std::nullopt;
  return Progress{record->phase, record->steps->done, record->steps->total};
}

void DubCenter::setProgress(const std::string& key, Progress progress) {
  // The operations report without knowing whether startJob runs them. Called directly, they do the
  // same work with no record to report to.
  if (const auto running = jobs_.find(key); running != jobs_.end())
    running->second.job->report(std::move(progress.phase), Job::Steps{progress.done, progress.total});
}

void DubCenter::raiseRevision() {
  ++revision_;
  emit revisionChanged(revision_);
}

QCoro::Task<DubScript> DubCenter::startJob(fs::path bundle, std::string language, Operation operation) {
  const std::string key = jobKey(bundle, language);
  // One job per key: wait for the running one (and any that got in first meanwhile).
  for (auto it = jobs_.find(key); it != jobs_.end(); it = jobs_.find(key)) {
    // A copy of the pointer, because finish erases the map entry before it notifies. The iterator
    // may be dead after the wait, which is why the loop looks the key up again.
    const std::shared_ptr<DubSignal> ended = it->second.ended;
    co_await ended->wait();
  }
  // Nothing suspends between the loop's last lookup and the entry made in jobs_ below, so on the
  // main thread no other waiter can claim the key in between.
  JobBoard& board = environment_.board ? *environment_.board : JobBoard::shared();
  Running job{std::make_shared<DubCancel>(), std::make_shared<DubSignal>(),
              std::make_shared<JobHandle>(
                  board.start(std::string(kJobKind), ProjectBundle{bundle}.name() + " (" + language + ")", key))};
  // A cancel on the board stops the job at its next wait, as cancel() does.
  const auto cancelled = job.job->onCancel([cancel = job.cancel] { cancel->cancelled = true; });
  jobs_[key] = job;
  // Frees the key and wakes the waiters. It runs after the record has ended, on success and on
  // failure alike; an exit without it would leave later requests for the key waiting.
  const auto finish = [this, key, job] {
    const auto it = jobs_.find(key);
    // The signal's identity tells this job's entry from that of a later job with the same key,
    // which must stay.
    if (it == jobs_.end() || it->second.ended != job.ended) return;
    // Erased before the notify, so that a woken waiter finds the key free. With several waiters
    // the first to resume takes the key, and the others go round the loop to wait on its signal.
    jobs_.erase(it);
    job.ended->notify();
  };
  std::exception_ptr failure;
  std::optional<DubScript> result;
  // Named, not a temporary: GCC 12 mishandles temporaries across a suspension.
  QCoro::Task<DubScript> running = operation(job.cancel);
  try {
    result = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // The record ends first, so that the next job of the key starts after it.
  if (failure) {
    // Rethrown here only to sort it by type: a stop ends the record as cancelled, another standard
    // exception as failed with its text, and anything else with the abandoned text.
    try {
      std::rethrow_exception(failure);
    } catch (const DubStopped& e) {
      job.job->cancelled(e.what());
    } catch (const std::exception& e) {
      job.job->fail(e.what());
    } catch (...) {
      job.job->fail(std::string(JobHandle::kAbandoned));
    }
    finish();
    // The caller gets the original exception, a stop included, once the record has ended and the
    // key is free.
    std::rethrow_exception(failure);
  }
  // Without a failure the operation has returned, so result holds a script here.
  job.job->succeed({{"language", result->targetLanguage}, {"lines", result->lines.size()}});
  finish();
  co_return std::move(*result);
}

// ---- readiness and reading -------------------------------------------------------------------

void DubCenter::checkReady(DubTranslator translator, std::string_view source, std::string_view target) const {
  // No factory and a null client both count as having no key.
  const auto client = environment_.voices ? environment_.voices() : nullptr;
  switch (translator) {
    case DubTranslator::sarvam:
      if (!client || !client->hasKey(VoiceServiceID::sarvam)) throw VoiceError::noKey(VoiceServiceID::sarvam);
      if (!DubLanguages::sarvamTranslates(source, target)) throw DubError::noTranslator(pairLabel(source, target));
      return;
    case DubTranslator::languageModel:
      // A language model is taken for any pair; only its presence is asked.
      if (!environment_.hasLanguageModel || !environment_.hasLanguageModel()) throw DubNoModel();
      return;
    case DubTranslator::automatic:
      if (!client || !client->hasKey(VoiceServiceID::elevenLabs)) throw VoiceError::noKey(VoiceServiceID::elevenLabs);
      // Only the target decides here; the source serves the message alone.
      if (!DubLanguages::automaticDubbingSupports(target))
        throw DubError::noTranslator(pairLabel(source, target) + " with ElevenLabs dubbing");
      return;
  }
}

DubScript DubCenter::read(const fs::path& bundle, std::string_view language) const {
  auto script = DubScript::load(bundle, language);
  // Tested before the empty case, so that the error says where the unreadable dub went, which
  // noDub would not.
  if (script.wasSetAside()) throw DubError::setAside(DubLanguages::nameOf(language), script.note());
  if (!script) throw DubError::noDub(DubLanguages::nameOf(language));
  return std::move(*script);
}

bool DubCenter::trySave(const DubScript& script, const fs::path& bundle, std::exception_ptr& failure) {
  try {
    script.save(bundle);
  } catch (...) {
    failure = std::current_exception();
    return false;
  }
  // A later success clears an earlier failure: each save writes the whole script, so what the
  // failed one held is now on disk. Callers therefore look at the failure once, after their last
  // save.
  failure = nullptr;
  raiseRevision();
  return true;
}

// ---- planning -----------------------------------------------------------------------------

DubScript DubCenter::plan(const fs::path& bundle, const EditDocument& document, const Transcript& transcript,
                          std::string language, std::optional<DubVoice> voice, std::optional<DubTranslator> translator,
                          std::optional<std::vector<std::string>> keep, std::string* note) {
  // A tag from outside names a folder: only a language of the table goes further.
  if (!DubLanguages::folderCode(language)) throw DubError::noTranslator(pairLabel(transcript.locale, language));
  // With an error code the lookup does not throw; a path that cannot be examined counts as a
  // missing microphone.
  std::error_code ec;
  if (!fs::exists(bundle / "mic.mov", ec)) throw DubError::noMicrophone();
  std::vector<DubLine> lines = DubScript::planLines(transcript.words, document.timeline.segments);
  if (lines.empty()) throw DubError::nothingToDub();

  const auto client = environment_.voices ? environment_.voices() : nullptr;
  const bool eleven = client && client->hasKey(VoiceServiceID::elevenLabs);
  const bool sarvam = client && client->hasKey(VoiceServiceID::sarvam);
  const bool model = environment_.hasLanguageModel && environment_.hasLanguageModel();
  const std::optional<std::string> clone = environment_.cloneID ? environment_.cloneID() : std::nullopt;

  // The order of preference is Sarvam when its key is set and it takes the pair, then a language
  // model, then ElevenLabs' automatic dubbing. With a Sarvam key, a model and a pair Sarvam does
  // not take, the model is chosen. The last choice is made without looking at the key, which
  // checkReady does below.
  DubTranslator defaultTranslator = DubTranslator::automatic;
  if (sarvam && DubLanguages::sarvamTranslates(transcript.locale, language))
    defaultTranslator = DubTranslator::sarvam;
  else if (model)
    defaultTranslator = DubTranslator::languageModel;

  std::optional<DubVoice> defaultVoice;
  // The clone's id may be empty here, so that a dub can be planned before a voice is cloned.
  // Making puts the current id in, or throws needsClone when there is still none.
  if (eleven && DubLanguages::language(language))
    defaultVoice = DubVoice{DubVoiceKind::myVoice, clone.value_or(""), "Your voice", "eleven_v4"};
  else if (sarvam && Sarvam::speaks(DubLanguages::dubCode(language)))
    defaultVoice = DubVoice{DubVoiceKind::indian, "shubh", "Shubh", "bulbul:v3"};

  const std::optional<DubVoice> chosenVoice = voice ? voice : defaultVoice;
  // A voice is required with every translator, automatic dubbing included.
  if (!chosenVoice) throw DubError::noVoice(DubLanguages::nameOf(language));
  const DubTranslator chosenTranslator = translator.value_or(defaultTranslator);
  // Checked before a saved dub is loaded or written, so that a refused plan leaves it as it was. A
  // translator given by the caller is checked like the default one.
  checkReady(chosenTranslator, transcript.locale, language);

  DubScript script;
  auto earlier = DubScript::load(bundle, language);
  // A saved dub that could not be read is kept aside, never planned over: say where.
  if (note && earlier.wasSetAside()) *note = earlier.note() + " A new dub was planned in its place.";
  if (earlier) {
    script = std::move(*earlier);
    // When every line has the same text and start, the saved lines stay whole, with their ids,
    // takes and warnings. The sizes are compared first because std::equal, given only the start of
    // the second range, would read past the end of a shorter one.
    const auto same = script.lines.size() == lines.size() &&
                      std::equal(lines.begin(), lines.end(), script.lines.begin(), [](const auto& a, const auto& b) {
                        return a.original == b.original && a.sourceStartMs == b.sourceStartMs;
                      });
    if (!same) {
      // Otherwise the new lines replace the old and inherit by exact text. The first match wins,
      // so two lines that both say "Thank you" get the same translation, pace and edited mark.
      // Takes are not carried over: these lines go through speaking again, where a cached result
      // may still serve.
      for (DubLine& line : lines) {
        const auto it =
            std::ranges::find_if(script.lines, [&](const DubLine& e) { return e.original == line.original; });
        if (it == script.lines.end()) continue;
        line.translation = it->translation;
        line.edited = it->edited;
        line.pace = it->pace;
      }
      script.lines = std::move(lines);
    }
    if (!(script.voice == *chosenVoice)) {
      // Moving from eleven_v3 to eleven_v4 with the same voice keeps the takes; the opposite move
      // drops them, as does another kind or id. An old v3 dub planned again with the default model
      // thus keeps its speech.
      const bool keepsTakes = script.voice.kind == chosenVoice->kind && script.voice.id == chosenVoice->id &&
                              (script.voice.model == chosenVoice->model ||
                               (script.voice.model == "eleven_v3" && chosenVoice->model == "eleven_v4"));
      script.voice = *chosenVoice;
      if (!keepsTakes)
        for (auto& l : script.lines) l.take.reset();
    }
    if (script.translator != chosenTranslator) {
      script.translator = chosenTranslator;
      // With the id left in place, a later return to automatic dubbing would ask for the earlier
      // job instead of uploading again.
      script.automaticJobID.reset();
    }
  } else {
    script.version = 1;
    script.targetLanguage = language;
    script.voice = *chosenVoice;
    script.translator = chosenTranslator;
    // Kept by default, so the first making separates the voice from the background unless the bed
    // file is already there.
    script.background = DubBackground::kept;
    script.lines = std::move(lines);
    script.createdAt = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  }
  // No list leaves the saved terms as they are, while an empty list clears them.
  if (keep) script.keepAsIs = *keep;
  script.sourceLanguage = transcript.locale;
  script.save(bundle);
  raiseRevision();
  return script;
}

// ---- translating --------------------------------------------------------------------------

QCoro::Task<DubScript> DubCenter::translate(fs::path bundle, std::string language, bool redo,
                                            std::shared_ptr<DubCancel> cancel, std::optional<Sarvam::Gender> gender) {
  DubScript script = read(bundle, language);
  // Cleared in memory only: the file keeps the old translations until the first new result is
  // saved. Lines edited by hand keep their text and are not sent.
  if (redo)
    for (auto& l : script.lines)
      if (!l.edited) l.translation.reset();
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < script.lines.size(); ++i)
    if (!script.lines[i].translation) todo.push_back(i);
  // Automatic dubbing works from the audio and needs no translated lines, so the script goes back
  // unchanged.
  if (todo.empty() || script.translator == DubTranslator::automatic) co_return script;
  const std::string key = jobKey(bundle, language);
  setProgress(key, {std::string(kTranslating), 0, int(todo.size())});

  if (script.translator == DubTranslator::languageModel) {
    if (!environment_.translateWithModel || !environment_.hasLanguageModel || !environment_.hasLanguageModel())
      throw DubNoModel();
    std::vector<DubLine> sent;
    for (auto i : todo) sent.push_back(script.lines[i]);
    const std::string from = script.sourceLanguage, to = script.targetLanguage;
    const std::vector<std::string> keep = script.keepAsIs;
    QCoro::Task<std::map<int, std::string>> asking = environment_.translateWithModel(sent, from, to, keep);
    // All lines go in one request and are saved once. A stop that arrives meanwhile is seen by the
    // check below, which drops the reply and leaves the file unchanged.
    const auto map = co_await std::move(asking);
    cancel->check();
    // Ids the script does not have are ignored. A line the reply leaves out stays untranslated, so
    // the next run sends it again and making refuses the dub until then.
    for (const auto& [id, text] : map)
      for (auto& l : script.lines)
        if (l.id == id) {
          l.translation = text;
          break;
        }
    // Counted for every line sent, whether or not the reply covered it.
    for (const auto& l : sent) script.billed.translatedCharacters += DubCost::characters(l.original);
    script.save(bundle);
    raiseRevision();
    co_return script;
  }

  // Sarvam: a line a request, three at a time, each saved as it comes.
  std::shared_ptr<VoiceClient> client(environment_.voices());
  // One line's translation with its kept terms put back, and the terms that the reply had lost.
  struct Done {
    std::string text;
    std::vector<std::string> missing;
  };
  int done = 0;
  std::exception_ptr lastSave;
  const std::string source = script.sourceLanguage, target = script.targetLanguage;
  const std::vector<std::string> keep = script.keepAsIs;
  // Copied once, so that the requests do not read the script while apply changes it.
  std::vector<std::string> originals;
  for (auto i : todo) originals.push_back(script.lines[i].original);
  // A coroutine lambda reads its captures from the lambda object, not from its own frame, so that
  // object has to outlive every request it has started.
  const auto start = [client, originals, source, target, keep, gender](std::size_t n) -> QCoro::Task<Done> {
    auto [marked, terms] = DubText::protectTerms(originals[n], keep);
    const std::string sourceCode = DubLanguages::dubCode(source), targetCode = DubLanguages::dubCode(target);
    QCoro::Task<std::string> asking = Sarvam::translate(*client, marked, sourceCode, targetCode, gender);
    const std::string reply = co_await std::move(asking);
    auto [text, missing] = DubText::restoreTerms(std::string(trimWhitespace(reply)), terms);
    // Lost terms go at the end, so that none vanishes unseen: a reply that dropped "Qt" gets " Qt"
    // appended, and apply sets a warning that names it.
    if (!missing.empty()) text += " " + joinedTexts(missing, " ");
    co_return Done{text, missing};
  };
  const auto apply = [&](std::size_t n, Done& d) {
    DubLine& line = script.lines[todo[n]];
    line.translation = d.text;
    if (d.missing.empty())
      line.warning.reset();
    else
      line.warning =
          "Check " + joinedTexts(d.missing, ", ") + ": the translation dropped it, so it's added at the end.";
    script.billed.translatedCharacters += DubCost::characters(line.original);
    setProgress(key, {std::string(kTranslating), ++done, int(todo.size())});
    // A failed save does not stop the run, since the next line's save may succeed; what remains of
    // it is thrown at the end.
    trySave(script, bundle, lastSave);
  };
  const std::function<bool()> stop = [cancel] { return bool(cancel->cancelled); };
  QCoro::Task<InFlightOutcome> running =
      runInFlight<Done>(todo.size(), environment_.translationsInFlight, start, apply, stop);
  const std::exception_ptr failure = (co_await std::move(running)).failure;
  // A request's failure comes first, then a stop, then the last save's failure. Without the check,
  // a stop that left no failure would return a half-translated script as complete.
  if (failure) std::rethrow_exception(failure);
  cancel->check();
  if (lastSave) std::rethrow_exception(lastSave);
  co_return script;
}

// ---- line edits ---------------------------------------------------------------------------

DubScript DubCenter::updateLine(const fs::path& bundle, std::string_view language, int lineID,
                                std::optional<std::string> text, std::optional<double> pace) {
  DubScript script = read(bundle, language);
  const auto it = std::ranges::find_if(script.lines, [&](const DubLine& l) { return l.id == lineID; });
  if (it == script.lines.end()) throw DubError::noLine(lineID);
  if (text) {
    const std::string trimmed(trimWhitespace(*text));
    // Text equal to the saved translation changes nothing, so passing it back does not mark the
    // line as edited. The mark matters because a redo leaves such lines alone.
    if (!it->translation || *it->translation != trimmed) {
      it->translation = trimmed;
      it->edited = true;
      it->warning.reset();
    }
  }
  if (pace) {
    // A pace outside the voice's range is brought to its limit, not refused: 1.5 stays 1.5 for an
    // Indian voice, becomes 1.2 for the others, and 1.15 for a model without a speed setting. That
    // last case is tested first, so it wins over the voice's kind.
    double lowest = 0.7, highest = 1.2;
    if (speaksWithoutSpeed(script.voice.model))
      lowest = 0.85, highest = 1.15;
    else if (script.voice.kind == DubVoiceKind::indian)
      lowest = 0.5, highest = 2.0;
    it->pace = std::min(highest, std::max(lowest, *pace));
  }
  script.save(bundle);
  raiseRevision();
  return script;
}

QCoro::Task<DubScript> DubCenter::shortenLine(fs::path bundle, std::string language, int lineID) {
  const DubScript script = read(bundle, language);
  const auto it = std::ranges::find_if(script.lines, [&](const DubLine& l) { return l.id == lineID; });
  if (it == script.lines.end() || !it->translation) throw DubError::noLine(lineID);
  if (!environment_.shortenWithModel || !environment_.hasLanguageModel || !environment_.hasLanguageModel())
    throw DubNoModel();
  const double rate = script.speakingRate();
  const double characters = double(characterCount(trimWhitespace(*it->translation)));
  // The milliseconds by which the line overruns: its length at the script's speaking rate, less
  // its own time and the usable part of the pause after it, stretched by the fastest allowed pace.
  // The floor of 0.5 keeps a zero rate from dividing by zero.
  const double need = characters / std::max(0.5, rate) * 1000 -
                      DubFit::kFastest * ((it->sourceEndMs - it->sourceStartMs) +
                                          std::max(it->pauseAfterMs - DubFit::kPauseGuardMs, 0.0));
  // The overrun turned into characters, rounded up. At 15 characters a second, a line of 90 takes
  // 6000 ms; if 4500 ms fit, 1500 ms are over and 23 characters have to go.
  const int cut = need > 0 ? int(std::ceil(rate * need / 1000)) : 0;
  const int all = int(characterCount(*it->translation));
  // At least 15 percent goes, even from a line that already fits: 90 characters give 67 with the
  // cut of 23, and 77 with no cut. The next line keeps the budget from falling below 8.
  int budget = all - std::max(cut, int(all * 0.15));
  if (budget < 9) budget = 8;
  QCoro::Task<std::string> asking = environment_.shortenWithModel(*it, script.targetLanguage, budget, script.keepAsIs);
  const std::string text = co_await std::move(asking);
  // Read again: a translation may have saved lines meanwhile.
  DubScript now = read(bundle, language);
  // Found by id in the fresh script, whose lines may have changed during the request; if the id is
  // gone, no line changes. Marked as edited, so that a redo does not overwrite the shorter text.
  for (auto& l : now.lines)
    if (l.id == lineID) {
      l.translation = text;
      l.edited = true;
    }
  now.save(bundle);
  raiseRevision();
  co_return now;
}

// ---- speaking -----------------------------------------------------------------------------

QCoro::Task<DubScript> DubCenter::speakLines(DubScript script, fs::path bundle, std::string key,
                                             std::optional<int> only, std::shared_ptr<DubCancel> cancel) {
  // Ids, not positions. A line with a current take is left out even when `only` names it, so
  // asking for it again costs nothing.
  std::vector<int> chosen;
  for (const auto& l : script.lines)
    if (!l.hasCurrentTake() && (!only || l.id == *only)) chosen.push_back(l.id);
  if (chosen.empty()) co_return script;
  setProgress(key, {std::string(kSpeaking), 0, int(chosen.size())});
  std::shared_ptr<VoiceClient> client(environment_.voices());
  int done = 0;
  std::exception_ptr lastSave;
  const auto start = [&, client](std::size_t n) -> QCoro::Task<DubEngine::Spoken> {
    // A snapshot now: a later line sees the takes already applied.
    const DubScript snapshot = script;
    const auto at = std::ranges::find_if(snapshot.lines, [&](const DubLine& l) { return l.id == chosen[n]; });
    const auto position = std::size_t(at - snapshot.lines.begin());
    // The neighbours' translations go along with the line, also when only one line is spoken. The
    // first line has no previous, the last no next, and an untranslated neighbour gives none.
    std::optional<std::string> previous, next;
    if (position > 0) previous = snapshot.lines[position - 1].translation;
    if (position + 1 < snapshot.lines.size()) next = snapshot.lines[position + 1].translation;
    return DubEngine::speak(*at, snapshot, previous, next, bundle, *client);
  };
  const auto apply = [&](std::size_t n, DubEngine::Spoken& spoken) {
    const auto at = std::ranges::find_if(script.lines, [&](const DubLine& l) { return l.id == chosen[n]; });
    if (at != script.lines.end()) at->take = spoken.take;
    // The reply may come from another model than the one asked for. The script follows it, because
    // later snapshots and the word placing in make go by the script's model.
    if (spoken.model != script.voice.model) script.voice.model = spoken.model;
    // A line from the cache is counted but adds no billed characters.
    if (spoken.fromCache)
      ++script.billed.cachedLines;
    else
      script.billed.spokenCharacters += spoken.billed;
    setProgress(key, {std::string(kSpeaking), ++done, int(chosen.size())});
    trySave(script, bundle, lastSave);
  };
  const std::function<bool()> stop = [cancel] { return bool(cancel->cancelled); };
  QCoro::Task<InFlightOutcome> running =
      runInFlight<DubEngine::Spoken>(chosen.size(), environment_.speechInFlight, start, apply, stop);
  const std::exception_ptr failure = (co_await std::move(running)).failure;
  // The same order of errors as in translate. Takes saved before the failure are current on the
  // next run, which speaks only the rest.
  if (failure) std::rethrow_exception(failure);
  cancel->check();
  if (lastSave) std::rethrow_exception(lastSave);
  co_return script;
}

// ---- making -------------------------------------------------------------------------------

QCoro::Task<DubScript> DubCenter::make(fs::path bundle, std::string language, double lengthMs, std::optional<int> only,
                                       EditDocument document, std::shared_ptr<std::optional<EditVersion>> made,
                                       std::shared_ptr<DubCancel> cancel) {
  DubScript script = read(bundle, language);
  checkReady(script.translator, script.sourceLanguage, script.targetLanguage);
  const std::string key = jobKey(bundle, language);
  // The whole speech path is skipped: no clone, translated lines or background are needed, as the
  // service returns finished audio.
  if (script.translator == DubTranslator::automatic) {
    QCoro::Task<DubScript> dubbing = dubAutomatically(std::move(script), bundle, lengthMs, cancel);
    script = co_await std::move(dubbing);
    // Made before the save, so that the script on disk holds the version's id. The next making
    // hands it back and builds on that version.
    const EditVersion version = saveDubVersion(script, document, bundle);
    script.versionID = version.id;
    if (made) *made = version;
    script.save(bundle);
    raiseRevision();
    co_return script;
  }
  if (script.voice.kind == DubVoiceKind::myVoice) {
    const auto clone = environment_.cloneID ? environment_.cloneID() : std::nullopt;
    if (!clone || clone->empty()) throw DubError::needsClone();
    // The clone can differ from the planned one, or the plan may have had none. Takes in another
    // voice must not be mixed with new ones, so all are dropped.
    if (*clone != script.voice.id) {
      script.voice.id = *clone;
      for (auto& l : script.lines) l.take.reset();
    }
  }
  // The service that speaks is chosen by the voice, apart from the translator checked above:
  // Sarvam may translate what ElevenLabs speaks, and each needs its own key.
  const VoiceServiceID service = script.voice.spokenBySarvam() ? VoiceServiceID::sarvam : VoiceServiceID::elevenLabs;
  if (!environment_.voices || !environment_.voices()->hasKey(service)) throw VoiceError::noKey(service);
  // Every line has to be translated even when only one is spoken, because the mix is made from the
  // whole script.
  for (const auto& l : script.lines)
    if (!l.translation) throw DubError::notTranslated(l.id);

  std::error_code ec;
  // The bed is made once for the bundle and shared by its languages; later runs find the file and
  // skip this step.
  if (script.background != DubBackground::off && !fs::exists(bundle / DubScript::kBedFile, ec)) {
    setProgress(key, {std::string(kSeparating), 0, 1});
    try {
      // Copied, so that the worker thread does not reach into this object.
      const auto separate = environment_.separate;
      auto work = [bundle, separate] {
        if (separate) {
          fs::create_directories(bundle / "dub");
          separate(bundle / "mic.mov", bundle / DubScript::kBedFile);
        } else {
          DubMix::prepareBed(bundle);
        }
        return true;
      };
      QCoro::Task<bool> separating = offMainThread(std::move(work));
      co_await std::move(separating);
    } catch (const std::exception& e) {
      // A failed separation costs the background, not the dub. The setting is saved with the
      // script, so later runs do not try again while it stays off.
      qCCritical(editorLog, "Dub background: %s", e.what());
      script.background = DubBackground::off;
    }
    // A stop during the separation takes effect only here. It stands outside the try block, so
    // that the handler above cannot take it for a failed separation.
    cancel->check();
  }

  QCoro::Task<DubScript> speaking = speakLines(std::move(script), bundle, key, only, cancel);
  script = co_await std::move(speaking);

  setProgress(key, {std::string(kMixing), 0, 1});
  // The worker gets its own copy of the script and looks at the cancel flag through the callback,
  // so a stop can end the mix partway.
  auto mixing = [script, bundle, lengthMs, cancel] {
    return DubMix::mix(script, bundle, lengthMs, [cancel] { cancel->check(); });
  };
  QCoro::Task<fs::path> mixed = offMainThread(std::move(mixing));
  co_await std::move(mixed);

  std::vector<Word> words;
  for (const auto& l : script.lines) {
    auto placed = l.outputWords(script.voice.model);
    words.insert(words.end(), placed.begin(), placed.end());
  }
  // The words and the mix are written before the version, because the version's dub track refers
  // to both by path.
  saveDubTranscript(words, script, bundle);
  const EditVersion version = saveDubVersion(script, document, bundle);
  script.versionID = version.id;
  if (made) *made = version;
  script.save(bundle);
  raiseRevision();
  co_return script;
}

// ---- automatic dubbing --------------------------------------------------------------------

QCoro::Task<DubScript> DubCenter::dubAutomatically(DubScript script, fs::path bundle, double lengthMs,
                                                   std::shared_ptr<DubCancel> cancel) {
  const std::string key = jobKey(bundle, script.targetLanguage);
  std::shared_ptr<VoiceClient> client(environment_.voices());
  const fs::path temporary =
      environment_.temporaryFolder.empty() ? fs::temp_directory_path() : environment_.temporaryFolder;
  const auto now = [this] { return environment_.now ? environment_.now() : std::chrono::steady_clock::now(); };
  std::exception_ptr failure;
  bool forget = false;
  try {
    // An id left by an earlier run skips the upload and goes straight to asking for its state.
    if (!script.automaticJobID) {
      setProgress(key, {std::string(kUploading), 0, 1});
      QCoro::Task<std::string> starting = DubEngine::startAutomatic(script, bundle, *client, temporary);
      const std::string id = co_await std::move(starting);
      const auto [start, end] = script.dubSpan();
      script.automaticJobID = id;
      // The span is in milliseconds: from 2000 to 62000 adds 60 seconds. The save follows at once,
      // so that a stop or failure while waiting does not lead to a second upload and a second
      // charge.
      script.billed.dubbedSeconds += (end - start) / 1000;
      script.save(bundle);
      raiseRevision();
    }
    // Counted from this run, not from the upload, so a resumed job gets the full time again.
    const auto deadline = now() + kAutomaticDeadline;
    setProgress(key, {std::string(kDubbingRemotely), 0, 1});
    for (;;) {
      QCoro::Task<DubEngine::AutomaticState> asking =
          DubEngine::automaticState(*script.automaticJobID, script, lengthMs, bundle, *client, temporary);
      const DubEngine::AutomaticState state = co_await std::move(asking);
      // Looked at before the deadline, so that a job found finished late is still used. The mix
      // has been written by then; only the words remain to be saved.
      if (state.done) {
        saveDubTranscript(state.words, script, bundle);
        co_return script;
      }
      if (now() > deadline) throw VoiceError::timedOut(VoiceServiceID::elevenLabs);
      if (environment_.wait) {
        QCoro::Task<> waiting = environment_.wait(kPollEvery);
        co_await std::move(waiting);
      } else {
        // In short steps, so that a stop ends the wait within one instead of after it.
        constexpr std::chrono::milliseconds kStep{250};
        // The 8 seconds pass as 32 steps of 250 ms, and the check after the wait turns a stop into
        // an exception before the service is asked again.
        for (std::chrono::milliseconds left = kPollEvery; left.count() > 0 && !cancel->cancelled; left -= kStep)
          co_await QCoro::sleepFor(std::min(left, kStep));
      }
      cancel->check();
    }
  } catch (const DubError& e) {
    forget = e.which() == DubError::Case::automaticFailed || e.which() == DubError::Case::lostJob;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (forget && script.automaticJobID) {
    script.automaticJobID.reset();
    // A failure to save the removed id is dropped, so that the caller sees why the dubbing ended.
    std::exception_ptr ignored;
    trySave(script, bundle, ignored);
  }
  // Success returns from inside the loop, so failure is set whenever this line is reached.
  std::rethrow_exception(failure);
}

// ---- versions -----------------------------------------------------------------------------

void DubCenter::keepOriginal(const EditDocument& document, const fs::path& bundle, std::string_view sourceLanguage) {
  // An edit that already has a dub is not the original. Any version whose name begins with
  // "Original" counts as the saved one, whatever language follows.
  if (document.dub) return;
  for (const auto& v : EditVersion::list(bundle))
    if (v.name.starts_with("Original")) return;
  EditVersion::save(document, "Original (" + DubLanguages::nameOf(sourceLanguage) + ")", bundle, std::nullopt,
                    std::chrono::system_clock::now());
}

EditVersion DubCenter::saveDubVersion(const DubScript& script, const EditDocument& document, const fs::path& bundle) {
  EditDocument dubbed = document;
  // The dub's earlier version, while it still exists, is the base instead of the given document,
  // so that changes made in that version survive a new making.
  if (script.versionID)
    for (const auto& v : EditVersion::list(bundle))
      if (v.id == *script.versionID) {
        dubbed = v.document;
        break;
      }
  dubbed.dub = DubTrack{script.targetLanguage, DubScript::mixPath(script.targetLanguage),
                        DubScript::wordsPath(script.targetLanguage)};
  // A dubbed edit gets captions with the default style; a style already set is kept.
  if (!dubbed.captions) dubbed.captions = CaptionStyle{};
  return EditVersion::save(dubbed, DubLanguages::nameOf(script.targetLanguage) + " dub", bundle,
                           script.versionID ? std::optional<std::string_view>(*script.versionID) : std::nullopt,
                           std::chrono::system_clock::now());
}

void DubCenter::saveDubTranscript(const std::vector<Word>& words, const DubScript& script, const fs::path& bundle) {
  Transcript t;
  t.version = 1;
  t.locale = script.targetLanguage;
  t.words = words;
  t.source = ProjectBundle::Track::microphone;
  // Saved in the dub's own folder under the target language, apart from the transcript of the
  // original speech.
  t.save(DubScript::directory(bundle, script.targetLanguage));
}

}  // namespace brevanto
