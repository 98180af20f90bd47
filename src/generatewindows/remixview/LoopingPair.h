#pragma once
// Thread: main. A finished swap played next to the video it was made from, in step
// and without end: the reference muted, the result with its sound; when the result
// ends both go back to the start and play again. The result's first frame is kept as
// a poster until its first picture is drawn. A newer start or a stop supersedes a
// run: a superseded run never touches the pair or its players again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "generatewindows/remixview/LoopPlayer.h"

namespace brevanto {

class LoopingPair : public QObject {
  Q_OBJECT
 public:
  using FirstFrame = std::function<QCoro::Task<QImage>(std::filesystem::path)>;
  // Empty makers: the real player and the platform's first frame.
  explicit LoopingPair(LoopPlayerMaker make = {}, FirstFrame firstFrame = {}, QObject* parent = nullptr);
  ~LoopingPair() override;

  LoopPlayer* before() const { return before_.get(); }
  LoopPlayer* after() const { return after_.get(); }
  const QImage& poster() const { return poster_; }
  std::int64_t generation() const { return generation_; }

  // Supersedes what ran, grabs the result's first frame, then makes and starts both
  // players; returns once they play (or at once when superseded meanwhile).
  QCoro::Task<> start(std::filesystem::path before, std::filesystem::path after);
  // Pauses and drops the players; the poster stays.
  void stop();

 signals:
  void changed();

 private:
  static QCoro::Task<> run(QPointer<LoopingPair> self, std::filesystem::path before, std::filesystem::path after,
                           std::int64_t token);
  void restart(std::int64_t token);
  LoopPlayerMaker make_;
  FirstFrame firstFrame_;
  std::unique_ptr<LoopPlayer> before_;
  std::unique_ptr<LoopPlayer> after_;
  QImage poster_;
  std::int64_t generation_ = 0;
};

}  // namespace brevanto
