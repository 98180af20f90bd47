#include "link/MacDiscovery.h"

#include <charconv>

#include <QTimer>

namespace brevanto {

namespace {

std::optional<std::uint16_t> decimalPort(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FoundMac> matchAdvertisement(const LinkBrowser::Results& results, const Uuid& machine) {
  const std::string wanted = machine.text();
  for (const auto& result : results) {
    const auto id = result.txt.find("id");
    if (id == result.txt.end() || id->second != wanted) continue;
    const auto host = result.txt.find("host");
    if (host == result.txt.end()) continue;
    const auto port = result.txt.find("port");
    if (port == result.txt.end()) continue;
    if (const auto number = decimalPort(port->second)) return FoundMac{host->second, *number};
  }
  return std::nullopt;
}

MacDiscovery::MacDiscovery(std::unique_ptr<LinkBrowser> browser)
    : browser_(std::move(browser)), timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    settle(std::nullopt);
    browser_->cancel();
  });
}

MacDiscovery::~MacDiscovery() {
  timer_->stop();
  if (done_) browser_->cancel();
}

void MacDiscovery::settle(std::optional<FoundMac> found) {
  if (!done_) return;  // settled already
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(found));
}

void MacDiscovery::discover(const Uuid& machine, std::chrono::milliseconds timeout,
                            std::function<void(std::optional<FoundMac>)> done) {
  if (done_) {
    timer_->stop();
    browser_->cancel();
    settle(std::nullopt);
  }
  done_ = std::move(done);
  LinkBrowser::Handlers handlers;
  handlers.changed = [this, machine](const LinkBrowser::Results& results) {
    auto found = matchAdvertisement(results, machine);
    if (!found) return;  // the look goes on
    timer_->stop();
    settle(std::move(found));
    browser_->cancel();
  };
  // A failed browser settles the look; the time-out still stops it.
  handlers.failed = [this] { settle(std::nullopt); };
  timer_->start(timeout);
  browser_->browse(std::move(handlers));
}

}  // namespace brevanto
