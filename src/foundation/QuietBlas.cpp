// OpenBLAS, loaded with OpenCV and the recogniser, starts a thread per core as the
// program loads, and each polls for work with sched_yield for about a tenth of a
// second before it sleeps: every process paid a core-second and more at start-up, a
// render's first frames included, although no frame uses BLAS. Our one product of
// our own (the mel filterbank's) is far too small to gain from threads, and
// transcription runs a decoder per core already. So where OpenBLAS is loaded it is
// made single-threaded and its threads are ended as the program starts. Looked up
// by name, so that programs without it neither load nor need it.
#include <dlfcn.h>

namespace {

void quietBlas() {
  using SetThreads = void (*)(int);
  using Shutdown = int (*)();
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(1);
  // Exported by OpenBLAS's threaded builds (their fork handler calls it); work that
  // wants threads after all starts them again.
  if (auto shutdown = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"))) shutdown();
}

[[gnu::constructor]] void quietBlasAtStart() { quietBlas(); }

}  // namespace

// Named on every program's link line, so that this file is taken from the archive
// though nothing calls into it.
extern "C" [[gnu::used]] void bvQuietBlasAtStart() {}
