/*
 * Plays the recorder, phones, prompter and coach from plain public fields, which a test sets
 * beforehand and reads afterwards. The queries return those fields as they stand. The commands
 * change only the fields they name, so one part never moves another by itself, and many of them
 * also add a line to one shared list that shows their order.
 */
#pragma once
// A stand-in for what guided filming drives around a take: a recorder with its
// cameras and phase, paired phones, a prompter and a coach, each call noted in
// order so a test can check what was done and when.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "director/ShootSession.h"
#include "foundation/Error.h"
#include "foundation/Files.h"

namespace brevanto::testing {

class FakeShootPorts : public ShootPorts {
 public:
  bool idle = true;
  // Set by the test alone: toggleRecording() only counts its calls and leaves this as it was.
  bool recording = false;
  std::vector<Device> cameras;
  std::optional<std::string> camera;
  std::vector<std::string> extras;
  std::vector<std::string> slates;
  int toggles = 0;
  std::vector<Device> phoneList;
  std::set<std::string> selected;
  std::optional<std::filesystem::path> prompterScript;
  bool shown = false;
  int pills = 0;
  bool loadFails = false;
  bool running = false;
  // A missing id and an id with an empty value are different answers, see faceHeight().
  std::map<std::string, std::optional<double>> faces;
  // Every call that changes something, in order ("cameras", "select p1", "hold shoot").
  std::vector<std::string> calls;

  bool recorderIdle() const override { return idle; }
  bool recorderRecording() const override { return recording; }
  std::vector<Device> recorderCameras() const override { return cameras; }
  std::optional<std::string> cameraID() const override { return camera; }
  std::vector<std::string> extraCameraIDs() const override { return extras; }
  void setCameras(std::optional<std::string> main, std::vector<std::string> extra) override {
    camera = std::move(main);
    extras = std::move(extra);
    calls.push_back("cameras");
  }
  void slate(std::string note) override { slates.push_back(std::move(note)); }
  void toggleRecording() override { ++toggles; }
  std::vector<Device> phones() const override { return phoneList; }
  std::set<std::string> selectedPhones() const override { return selected; }
  void selectPhone(const std::string& id, bool on) override {
    // The casts to void give both branches one type, since insert and erase return different ones.
    // The call is noted even when the selection was already as asked.
    on ? (void)selected.insert(id) : (void)selected.erase(id);
    calls.push_back((on ? "select " : "drop ") + id);
  }
  std::optional<std::filesystem::path> script() const override { return prompterScript; }
  // The script and the note are set last, so when loadFails is set or readFile throws, the old
  // script stays and nothing is noted.
  void loadScript(const std::filesystem::path& file) override {
    if (loadFails) throw Error("The file is gone.");
    readFile(file);
    prompterScript = file;
    calls.push_back("load " + file.filename().string());
  }
  void closeScript() override {
    prompterScript.reset();
    calls.push_back("close script");
  }
  bool prompterShown() const override { return shown; }
  void showPill() override { ++pills; }
  void holdCoach(const std::string& owner) override { calls.push_back("hold " + owner); }
  void releaseCoach(const std::string& owner) override { calls.push_back("release " + owner); }
  bool coachRunning() const override { return running; }
  // The outer optional is empty when the phone or camera has no entry in faces; the inner one is
  // empty when it has an entry without a height.
  std::optional<std::optional<double>> faceHeight(const std::string& id) const override {
    const auto it = faces.find(id);
    if (it == faces.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace brevanto::testing
