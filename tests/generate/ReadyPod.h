#pragma once
// A generate center whose GPU pod is ready: RunPod's account and the pod's proxy played
// by one stand-in (the pod's ComfyUI at "/<pod>-8188"), the pod started and followed
// until its set-up says "ready".

#include <memory>
#include <string>

#include <QSettings>
#include <QTest>

#include "config/Settings.h"
#include "generate/PodManager.h"
#include "support/GenerationStandIns.h"
#include "support/ScratchFolder.h"
#include "support/ServiceStandIn.h"
#include "support/TaskTesting.h"

namespace brevanto::testing {

// RunPod's API and the pods' proxy, both played by the stand-in, with a key saved.
inline std::shared_ptr<LiveRunPodAPI> standInRunPodAPI(ServiceStandIn& service) {
  const std::string rest = service.address();
  return std::make_shared<LiveRunPodAPI>(
      [rest] {
        RunPod::Environment e;
        e.restHost = rest;
        e.apiKey = [] { return std::optional<std::string>("rp_key"); };
        return e;
      },
      [&service] { return service.address("/{pod}-{port}"); });
}

// A pod manager that looks again every 5 ms.
inline PodManager::Timing quickPodTiming() {
  PodManager::Timing timing;
  timing.tick = std::chrono::milliseconds(5);
  timing.statusEvery = std::chrono::milliseconds(5);
  return timing;
}

struct ReadyPod {
  ScratchFolder dir;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(
      std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat));
  ServiceStandIn service;
  std::shared_ptr<RunPodAccount> account = scriptRunPodAccount(service, [] {
    RunPodScript script;
    script.statusLines = {"booting", "ready"};
    return script;
  }());
  std::unique_ptr<PodManager> pods;
  std::unique_ptr<GenerateCenter> center;

  ReadyPod() {
    auto api = standInRunPodAPI(service);
    const PodManager::Timing timing = quickPodTiming();
    pods = std::make_unique<PodManager>(
        dir / "support" / "remix-pod.json", [] { return std::optional<std::string>("#!/bin/bash\n"); },
        std::vector<std::chrono::seconds>{}, api, settings.get(), PodManager::Secrets{}, timing,
        [this] { return service.address("/{pod}-{port}"); });
    center = std::make_unique<GenerateCenter>(*pods, false, dir / "support", settings.get());
  }

  // Starts the pod for these model sets and waits until it is ready; false when it
  // never was.
  bool start(std::vector<std::string> modelSets = {"set"}) {
    bool started = false, failed = false;
    [](PodManager& p, std::vector<std::string> sets, bool& s, bool& f) -> QCoro::Task<> {
      try {
        co_await p.start(std::move(sets), FlowCatalog::Document{});
      } catch (const std::exception&) {
        f = true;
      }
      s = true;
    }(*pods, std::move(modelSets), started, failed);
    if (!QTest::qWaitFor([&] { return started; }, 10000) || failed) return false;
    return QTest::qWaitFor([this] { return pods->phase().kind == PodManager::Phase::Kind::ready; }, 10000);
  }
  // The path the pod's ComfyUI answers at on the stand-in ("/<pod>-8188").
  std::string comfyPrefix() const { return pods->server()->url.path().toStdString(); }
};

}  // namespace brevanto::testing
