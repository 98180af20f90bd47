#pragma once
// What the decision tests share: one application, a coroutine run to its end, and
// settings with a key store of their own in a scratch folder.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QSettings>

#include <gtest/gtest.h>

#include "assistant/decisions/DecisionClient.h"
#include "config/SecretStore.h"
#include "config/Settings.h"
#include "support/FakeDecisionService.h"
#include "support/ScratchFolder.h"

namespace brevanto::testing {

inline void ensureDecisionApp() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "decision-tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// Every test program has its application before any test starts.
struct DecisionAppEnvironment : ::testing::Environment {
  void SetUp() override { ensureDecisionApp(); }
};
inline ::testing::Environment* const kDecisionAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new DecisionAppEnvironment);

template <class T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> caughtTask(QCoro::Task<T> task) {
  std::pair<std::optional<T>, std::exception_ptr> out;
  try {
    out.first.emplace(co_await std::move(task));
  } catch (...) {
    out.second = std::current_exception();
  }
  co_return out;
}

// Runs the task to its end; its failure is thrown here.
template <class T>
T runTask(QCoro::Task<T> task) {
  ensureDecisionApp();
  auto [value, error] = QCoro::waitFor(caughtTask(std::move(task)));
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// A client of the person's own server at the scripted service.
inline DecisionClient decisionClientAt(const FakeDecisionService& service) {
  DecisionClient client;
  client.provider = DecisionProvider::teyo;
  client.apiKey = "local";
  client.model = "tiny";
  client.endpoint = QUrl(QString::fromStdString(service.address()));
  return client;
}

struct DecisionSettings {
  ScratchFolder folder;
  std::unique_ptr<Settings> settings = std::make_unique<Settings>(std::make_unique<QSettings>(
      QString::fromStdString((folder.path() / "settings.conf").string()), QSettings::IniFormat));
  SecretStore secrets{std::make_unique<MemorySecretBackend>(), *settings};
};

}  // namespace brevanto::testing
