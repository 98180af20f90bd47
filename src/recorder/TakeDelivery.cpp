/*
 * Turns a take folder into the review card's delivery figures on the global thread pool, handing
 * back a future at once. An empty optional is the answer when no report could be built.
 */
#include "recorder/TakeDelivery.h"

#include <QPromise>
#include <QThreadPool>

#include "foundation/Json.h"
#include "recorded/DeliveryMeasure.h"

namespace brevanto {

DeliverySummary deliverySummary(const DeliveryReport& report) {
  return DeliverySummary{report.wordsPerMinute, report.fillers, report.lookingAway, report.tips, report.toJson()};
}

TakeReviewCard::DeliveryBuilder takeDeliveryBuilder(FaceDetector* detector) {
  return [detector](const std::filesystem::path& folder) {
    // QPromise can be moved but not copied; sharing it lets the task own it while the future is
    // returned here.
    auto promise = std::make_shared<QPromise<std::optional<DeliverySummary>>>();
    QFuture<std::optional<DeliverySummary>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, folder, detector] {
          std::optional<DeliverySummary> summary;
          // A future cancelled before its turn in the pool needs no measurement.
          if (!promise->isCanceled())
            if (const auto report = buildDeliveryReport(folder, {}, detector)) summary = deliverySummary(*report);
          promise->addResult(std::move(summary));
          promise->finish();
        },
        QThread::LowPriority);
    return future;
  };
}

}  // namespace brevanto
