// How the person delivers a take: delivery_report measures one take, and the
// person's own review of a take is saved with those numbers (save_take_review) and
// listed across the library with a trend (list_take_reviews). They read and write
// only a bundle's review.json and never change the edit.
#include <algorithm>
#include <chrono>

#include "assistant/AgentTool.h"
#include "capture/session/TakeReview.h"
#include "foundation/Json.h"
#include "model/project/Manifest.h"
#include "platform/async/OffMainThread.h"
#include "recorded/DeliveryMeasure.h"
#include "tools/ToolFamilies.h"
#include "tools/ToolHost.h"

namespace brevanto {

namespace fs = std::filesystem;

namespace {

// Used both by the declared parameter and by saveTakeReview, so that a refused value gets the same
// sentence from either.
constexpr std::string_view kConfidenceRange = "confidence is 1–5.";

// How confident the person felt, from 1 (shaky) to 5 (confident).
constexpr int kLeastConfidence = 1;
constexpr int kMostConfidence = 5;
// How many reviews list_take_reviews gives when not told, and the most it is held to.
constexpr long kDefaultReviews = 10;
// A limit below this is raised to it, so asking for 0 reviews gives one.
constexpr long kFewestReviews = 1;
constexpr long kMostReviews = 1'000'000;

// Built once and returned by reference. The list is both suggested to the caller and used by
// saveTakeReview to filter, so a feeling added here is offered and accepted together.
const std::vector<std::string>& feelingChoices() {
  static const std::vector<std::string> choices{"Confident", "Getting better", "Nervous",   "Distracted",
                                                "Rushed",    "Lost my place",  "Enjoyed it"};
  return choices;
}

std::string trimmed(const std::string& text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), space);
  // The search from the back stops at `begin`. For "  hi " it leaves "hi"; for text that is all
  // spaces `begin` is already the end, the range is empty and the result is an empty string.
  auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), space).base();
  return std::string(begin, end);
}

// The take's name as the person knows it: the bundle's folder name without its extension.
std::string takeName(const fs::path& bundle) { return bundle.stem().string(); }

// Decodes the camera movie and runs the face detector: a worker's job.
auto measured(const fs::path& bundle) {
  // The path is copied into the closure because the work runs on another thread, where a reference
  // to the caller's path would not be sure to last.
  return offMainThread([bundle] { return buildDeliveryReport(bundle); });
}

// The project is resolved first, then measured off the main thread. An empty report is taken to
// mean that the transcript isn't there yet, and is told so instead of giving an empty answer.
QCoro::Task<ToolValue> deliveryReport(ToolRegistry* registry, Json arguments, ToolCallContext call) {
  const fs::path bundle = registry->resolveProject(arguments, call);
  const std::optional<DeliveryReport> report = co_await measured(bundle);
  if (!report) throw ToolError("No transcript yet for " + takeName(bundle) + "; try again once it's transcribed.");
  Json out = report->toJson();
  co_return out;
}

QCoro::Task<ToolValue> saveTakeReview(ToolRegistry* registry, Json arguments, ToolCallContext call) {
  const fs::path bundle = registry->resolveProject(arguments, call);
  std::optional<int> confidence;
  if (const auto it = arguments.find("confidence"); it != arguments.end() && it->is_number()) {
    const double value = it->get<double>();
    // The upper test is below 6, not up to 5, because the fraction is cut off next: 5.9 is stored
    // as 5, while 0.9 and 6 are refused. Written as a negation, it refuses NaN too.
    if (!(value >= kLeastConfidence && value < kMostConfidence + 1)) throw ToolError(std::string(kConfidenceRange));
    confidence = static_cast<int>(value);
  }

  // The review is built afresh, not merged with the stored one: a confidence, a feeling or a
  // second-take answer that the call leaves out is gone after saving.
  TakeReview review;
  const auto stored = TakeReview::load(bundle);
  // Saving again keeps the date of the first review. A new one takes the present time, cut to
  // whole seconds.
  review.createdAt =
      stored ? stored->createdAt : std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto text = arguments.find("text");
  review.text = text != arguments.end() && text->is_string() ? trimmed(text->get<std::string>()) : std::string();
  review.confidence = confidence;
  if (const auto it = arguments.find("takeTwo"); it != arguments.end() && it->is_string()) {
    // The word is trimmed but its case must match; a word that is none of the three leaves takeTwo
    // unset.
    const std::string word = trimmed(it->get<std::string>());
    for (const auto choice : {TakeReview::TakeTwo::yes, TakeReview::TakeTwo::maybe, TakeReview::TakeTwo::no})
      if (word == takeTwoWord(choice)) review.takeTwo = choice;
  }
  // Feelings are taken in the order given, and those not in feelingChoices are dropped without an
  // error.
  if (const auto it = arguments.find("feelings"); it != arguments.end() && it->is_array())
    for (const auto& feeling : *it)
      if (feeling.is_string() &&
          std::ranges::find(feelingChoices(), feeling.get<std::string>()) != feelingChoices().end())
        review.feelings.push_back(feeling.get<std::string>());

  // The measuring comes after the arguments are read, so a bad confidence is refused before any
  // decoding. Without a report the review is still saved, only without its delivery numbers.
  const std::optional<DeliveryReport> report = co_await measured(bundle);
  if (report) review.delivery = TakeReview::Delivery{report->toJson()};
  review.write(bundle);  // its error goes to the caller; the old file stays
  Json out = "Saved the review for " + takeName(bundle) + ".";
  co_return out;
}

QCoro::Task<ToolValue> listTakeReviews(ToolHost* host, Json arguments) {
  std::vector<fs::path> bundles;
  for (const auto& project : host->projects()) bundles.push_back(project.url);
  long limit = kDefaultReviews;
  if (const auto it = arguments.find("limit"); it != arguments.end() && it->is_number()) {
    const double value = it->get<double>();
    // The limits are compared while the value is still a double, because casting one too large for
    // a long is undefined. So 0 gives 1, 2.7 gives 2 and 1e30 gives 1,000,000.
    limit = value < kFewestReviews ? kFewestReviews : value > kMostReviews ? kMostReviews : static_cast<long>(value);
  }

  const auto recent = TakeReview::recent(bundles, static_cast<std::size_t>(limit));
  Json reviews = Json::array();
  std::vector<TakeReview> kept;
  for (const auto& [bundle, review] : recent) {
    Json entry{{"project", bundle.string()},
               {"date", encodeInternetDate(review.createdAt)},
               {"text", review.text},
               {"feelings", review.feelings}};
    if (review.confidence) entry["confidence"] = *review.confidence;
    if (review.takeTwo) entry["takeTwo"] = takeTwoWord(*review.takeTwo);
    if (review.delivery) entry["delivery"] = review.delivery->report.get();
    reviews.push_back(std::move(entry));
    // The trend is worked out from the same reviews that are listed, in the same order, so `limit`
    // also decides how far back it looks.
    kept.push_back(review);
  }
  Json out{{"reviews", std::move(reviews)}};
  if (const auto trend = TakeReview::trend(kept)) out["trend"] = *trend;
  co_return out;
}

// What the three tools share is set here; each then adds its parameters and its run function.
AgentTool coachingTool(std::string name, std::string title, std::string description, bool readOnly) {
  AgentTool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = std::move(description);
  tool.readOnly = readOnly;
  tool.remote = true;
  return tool;
}

}  // namespace

// The two tools that work on one take need the registry to resolve the project, while the list
// needs the host for its projects. Both are kept as pointers and must outlive the tools.
std::vector<AgentTool> coachingTools(ToolHost& host, ToolRegistry& registry) {
  ToolHost* h = &host;
  ToolRegistry* r = &registry;

  AgentTool report = coachingTool(
      "delivery_report", "How a take was delivered",
      "Speaking pace in words a minute (overall and per script part), filler words, the share of camera frames "
      "looking away from the lens (head angle, rough), and up to three tips for the next take. Needs the transcript; "
      "reads the camera track, which takes a few seconds.",
      true);
  report.declare({param::project()});
  report.run = [r](Json arguments, ToolCallContext call) {
    return deliveryReport(r, std::move(arguments), std::move(call));
  };

  AgentTool save = coachingTool(
      "save_take_review", "Save a take review",
      "Save the person's after-action review of a take, in their words: what they meant to get across, what "
      "happened, why, what they'd change. Only save what the person said; never invent their feelings.",
      false);
  save.declare({
      param::project().needed(),
      param::string("text", "Their review, in their words").needed(),
      param::integer("confidence", "How confident they felt, 1 (shaky) to 5 (confident)")
          .range(kLeastConfidence, kMostConfidence)
          .whenOutside(std::string(kConfidenceRange)),
      // Words written otherwise are left out of the review, not refused.
      param::string("takeTwo", "Whether they think it needs another take").suggesting({"yes", "maybe", "no"}),
      param::strings("feelings", "Quick feelings").suggesting(feelingChoices()),
  });
  save.run = [r](Json arguments, ToolCallContext call) {
    return saveTakeReview(r, std::move(arguments), std::move(call));
  };

  AgentTool list = coachingTool(
      "list_take_reviews", "Recent take reviews",
      "The person's recent after-action reviews across recordings, oldest first: their words, confidence, take 2, "
      "feelings and the delivery numbers, plus the trend (confidence, pace, fillers).",
      true);
  list.declare(
      {param::integer("limit", "How many").range(kFewestReviews, kMostReviews).clamped().defaultsTo(kDefaultReviews)});
  list.run = [h](Json arguments) { return listTakeReviews(h, std::move(arguments)); };

  return {std::move(report), std::move(save), std::move(list)};
}

}  // namespace brevanto
