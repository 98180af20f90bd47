#include "platform/segmentation/OpenCVThreads.h"

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/parallel/backend/parallel_for.tbb.hpp>

namespace brevanto {

namespace {

thread_local int tScopes = 0;

// OpenCV's pool for every thread but those inside a scope, which run each job's
// pieces themselves, in order.
class ThreadChoosingBackend : public cv::parallel::ParallelForAPI {
 public:
  void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
    if (tScopes > 0) {
      body(0, tasks, data);
      return;
    }
    shared_.parallel_for(tasks, body, data);
  }
  int getThreadNum() const override { return tScopes > 0 ? 0 : shared_.getThreadNum(); }
  // OpenCV's functions size their pieces and scratch by this.
  int getNumThreads() const override { return tScopes > 0 ? 1 : shared_.getNumThreads(); }
  int setNumThreads(int threads) override { return shared_.setNumThreads(threads); }
  const char* getName() const override { return shared_.getName(); }

 private:
  cv::parallel::tbb::ParallelForBackend shared_;
};

// Before main, while no other thread runs OpenCV work: the replacement is not safe
// once they do.
const bool gInstalled = [] {
  try {
    cv::parallel::setParallelForBackend(std::make_shared<ThreadChoosingBackend>(), false);
    return true;
  } catch (const cv::Exception&) {
    return false;
  }
}();

}  // namespace

OpenCVOnThisThread::OpenCVOnThisThread() { ++tScopes; }

OpenCVOnThisThread::~OpenCVOnThisThread() { --tScopes; }

bool OpenCVOnThisThread::active() { return gInstalled && tScopes > 0; }

}  // namespace brevanto
