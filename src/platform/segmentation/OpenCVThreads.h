#pragma once
// Thread: each scope belongs to the thread that made it. OpenCV splits its work over
// one pool of threads for the whole process; work that runs beside a frame's other
// work on its own thread (the camera bubble's effects) pays for waking and idling
// those threads many times a frame. While an OpenCVOnThisThread lives, the OpenCV
// functions called on its thread run on that thread alone, as under
// cv::setNumThreads(1), while every other thread keeps the shared pool.
//
// The choice is made in OpenCV's own parallel_for backend, which this program
// replaces once at start-up (before main) with one that forwards to the same
// threading library OpenCV was built with.

namespace brevanto {

class OpenCVOnThisThread {
 public:
  OpenCVOnThisThread();
  ~OpenCVOnThisThread();
  OpenCVOnThisThread(const OpenCVOnThisThread&) = delete;
  OpenCVOnThisThread& operator=(const OpenCVOnThisThread&) = delete;

  // Whether OpenCV's work on the calling thread runs on it alone just now.
  static bool active();
};

}  // namespace brevanto
