// One BLAS thread. OpenBLAS, which the speech recogniser pulls in, starts a thread
// per CPU when it loads, and each spins for a while before it sleeps: a short
// command would burn several times its run time across the machine. The program
// calls BLAS only on the thread that needs the result, so one thread is enough.
//
// OpenBLAS sizes its pool in its initialiser, before main() and before the
// program's own initialisers. Setting OPENBLAS_NUM_THREADS earlier, in the
// program's pre-initialiser, does not help: the C library puts the environment
// back as the process received it when it initialises. What OpenBLAS also counts
// is the CPUs the process may run on, so the pre-initialiser (which runs before
// any shared library's initialiser) narrows them to the current one, and the
// program's initialiser (which runs after all of theirs) gives the person's set
// back. Any library that sizes a pool as it loads sees one CPU (the OpenMP runtime
// does too; nothing here uses it). A person who sized BLAS or OpenMP themselves
// keeps their choice.
#include <sched.h>

#include <cstring>
#include <string_view>

namespace {

cpu_set_t personsCpus;
bool narrowed = false;

bool sizedByThePerson(char** environment) {
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    for (std::string_view name : {"OPENBLAS_NUM_THREADS=", "GOTO_NUM_THREADS=", "OMP_NUM_THREADS="})
      if (variable.starts_with(name)) return true;
  }
  return false;
}

void narrowToOneCpu(int, char**, char** environment) {
  if (sizedByThePerson(environment)) return;
  if (::sched_getaffinity(0, sizeof personsCpus, &personsCpus) != 0 || CPU_COUNT(&personsCpus) < 2) return;
  int cpu = ::sched_getcpu();
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &personsCpus))
    for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &personsCpus); ++cpu) {
    }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  narrowed = ::sched_setaffinity(0, sizeof one, &one) == 0;
}

[[gnu::constructor]] void widenAgain() {
  if (!narrowed) return;
  if (::sched_setaffinity(0, sizeof personsCpus, &personsCpus) == 0) return;
  // The allowed CPUs changed meanwhile: every CPU, as the system limits it.
  cpu_set_t every;
  std::memset(&every, 0xff, sizeof every);
  ::sched_setaffinity(0, sizeof every, &every);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kNarrowToOneCpu)(int, char**, char**) = narrowToOneCpu;

}  // namespace
