// The keyring thread ends as the application object goes, so that no event posted
// to it (a finished job's deletion, a D-Bus reply) is handled while the process
// exits, after the application and Qt's D-Bus are gone. Run by run-with-keyring.sh.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "config/KeychainSecretBackend.h"
#include "config/SecretStore.h"

namespace {

// Whether a thread of this process has the name.
bool threadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  {
    QCoreApplication application(argc, argv);
    brevanto::KeychainSecretBackend keyring{std::string(brevanto::SecretStore::kService)};
    keyring.read("relay.key");
    if (!threadNamed("keyring")) {
      std::fprintf(stderr, "No keyring thread was made.\n");
      return 1;
    }
  }
  // A thread that has finished may take a moment to leave the process's list.
  for (int i = 0; i < 100 && threadNamed("keyring"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (threadNamed("keyring")) {
    std::fprintf(stderr, "The keyring thread outlived the application object.\n");
    return 1;
  }
  std::printf("The keyring thread ended with the application object.\n");
  return 0;
}
