#pragma once
// What the location-store tests share: an event loop, volumes of every kind laid
// over folders of a scratch folder, in-memory settings, and log capture.

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/LocationStore.h"
#include "storage/VolumeSource.h"

namespace brevanto::testing {

// The process's event loop (made once) and a wait that keeps it turning.
void ensureApplication();
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

// Volumes laid over folders: each mounted folder answers with its facts; a folder
// outside all of them is on an internal drive. Unmounting one makes its folders
// unreachable, as if the drive was pulled.
class FakeVolumes : public VolumeSource {
 public:
  explicit FakeVolumes(std::filesystem::path internalRoot);
  void mount(const std::filesystem::path& at, VolumeInfo info, std::string source, std::string fsType = "ext4",
             std::optional<std::string> remountURL = std::nullopt);
  void unmount(const std::filesystem::path& at);

  // Probes of folders under `at` wait until `release` (or ten seconds), like a
  // mount that hangs; `heldProbes` counts the probes that waited.
  void hold(const std::filesystem::path& at);
  void release();
  int heldProbes();

  std::optional<VolumeFacts> probe(const std::filesystem::path& folder) override;
  MadeRef makeRef(const std::filesystem::path& folder) override;
  std::optional<FolderRef::Resolved> resolve(const FolderRef& ref) override;

 private:
  std::optional<VolumeFacts> factsFor(const std::filesystem::path& folder);
  std::mutex mutex_;
  std::condition_variable released_;
  std::optional<std::filesystem::path> held_;
  int heldProbes_ = 0;
  std::vector<VolumeFacts> mounted_;
  std::uint64_t nextId_ = 100;
};

// Settings kept in memory.
struct MemorySettings {
  std::optional<std::string> defaultLocationID;
  int writes = 0;
  LocationStore::Settings settings();
};

// The "storage" log lines written while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;
};

}  // namespace brevanto::testing
