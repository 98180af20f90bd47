/*
 * Builds the ComfyUI window's content and keeps it in step with the pod. Pod and bridge signals
 * lead to refresh(), which first lets followAddress() make or drop the web page when the pod's
 * address changes, then redraws the header and shows one of three things: the page, the reason it
 * can't be shown, or the idle view. The bridge reaches the page through PageScripts, which points
 * into the view and so goes before it. Work that may outlast the panel is cut off through a shared
 * flag (starting a GPU) or a stop source (keeping the pod alive).
 */
#include "generatewindows/comfyui/ComfyUIPanel.h"

#include <cmath>
#include <cstdio>

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "generate/ComfyUIBridge.h"
#include "generate/FlowCatalogStore.h"
#include "generate/FlowImportModel.h"
#include "generate/PodManager.h"
#include "generatewindows/comfyui/ComfyPageModule.h"

namespace brevanto {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // outside texts are never read as markup
  label->setFont(font);
  return label;
}

// Two decimals, so 0.5 reads $0.50; a text too long for the buffer is cut, not overrun.
std::string dollars(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "$%.2f", value);
  return buffer;
}

// The bridge's way into the page.
class PageScripts : public ComfyPage {
 public:
  // The view is no QObject, so its widget is tracked in its place: once widget_ is null, view_
  // must not be used.
  PageScripts(ComfyPageView& view, QObject* parent) : ComfyPage(parent), view_(&view), widget_(view.widget()) {}
  QCoro::Task<std::optional<QVariant>> runScript(QString script) override {
    // Shared with the callback, so an answer that comes after the wait has ended still writes to
    // living memory.
    struct State {
      bool done = false;
      QVariant value;
    };
    auto state = std::make_shared<State>();
    // The view goes with its widget; a coroutine that outlives this adaptor keeps only copies.
    QPointer<QWidget> widget = widget_;
    if (!widget) co_return std::nullopt;
    view_->runScript(script, [state](const QVariant& v) {
      state->value = v;
      state->done = true;
    });
    // The page answers on this thread's event loop; a page that goes away answers nothing.
    for (int waited = 0; !state->done && widget && waited < 30'000; waited += 10)
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Reached when the answer is in, the widget is gone, or 3,000 sleeps of 10 ms (about 30
    // seconds) have passed. The caller gets none for the last two and for a script without a
    // value, and can't tell them apart.
    if (!state->done || !state->value.isValid()) co_return std::nullopt;
    co_return state->value;
  }

 private:
  ComfyPageView* view_;
  QPointer<QWidget> widget_;
};

}  // namespace

std::string ComfyUIPanel::explanation(double rate, double idleMinutes) {
  // Drops the fraction, so 14.9 gives 14. Casting a double that long long can't hold is undefined,
  // so infinite, NaN and huge values become 0 first.
  const long long minutes =
      std::isfinite(idleMinutes) && std::abs(idleMinutes) < 1e15 ? static_cast<long long>(std::trunc(idleMinutes)) : 0;
  return "ComfyUI runs on your own RunPod GPU, never on this computer. Starting one costs about " + dollars(rate) +
         " an hour; it takes a few minutes to set up and deletes itself after " + std::to_string(minutes) +
         " idle minutes.";
}

ComfyUIPanel::ComfyUIPanel(GenerateCenter& center, Environment environment, QWidget* parent)
    : QWidget(parent),
      center_(center),
      bridge_(center.comfyBridge()),
      importer_(center.importer()),
      environment_(std::move(environment)) {
  // The gaps in the environment are filled before refresh() below, which calls the key reader and
  // may call the page factory.
  if (!environment_.runPodKey)
    environment_.runPodKey = [] {
      SecretStore::shared().adopt("runpod.apiKey");
      return SecretStore::shared().string("runpod.apiKey");
    };
  if (!environment_.opener) environment_.opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (!environment_.page) environment_.page = comfyPageModule();
  setMinimumSize(900, 600);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 8, 16, 8);
  row->setSpacing(12);
  row->addWidget(plainLabel(QStringLiteral("ComfyUI on your GPU"), DesignFont::headline(), header));
  warning_ = plainLabel(
      QStringLiteral("No login: anyone with this pod's address can use it while it runs. Brevanto shows it only here."),
      DesignFont::caption(), header);
  warning_->setObjectName("noLoginWarning");
  // It takes the room the row has and wraps there: the warning is read whole.
  warning_->setWordWrap(true);
  warning_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(warning_, 1);
  message_ = plainLabel({}, DesignFont::caption(), header);
  message_->setObjectName("bridgeMessage");
  row->addWidget(message_);
  bringBack_ = new BVButton(QStringLiteral("Bring it back"), BVButtonStyle::Kind::secondary, header);
  bringBack_->setToolTip(QStringLiteral("Save the graph open in ComfyUI to Flows › Yours, through the review"));
  row->addWidget(bringBack_);
  status_ = plainLabel({}, DesignFont::caption(), header);
  status_->setObjectName("podStatus");
  row->addWidget(status_);
  column->addWidget(header);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);

  auto* holder = new QWidget(this);
  content_ = new QStackedLayout(holder);
  idle_ = new QWidget(holder);
  auto* idle = new QVBoxLayout(idle_);
  idle->setSpacing(12);
  idle->addStretch(1);
  idleTitle_ = plainLabel({}, DesignFont::headline(), idle_);
  idleText_ = plainLabel({}, DesignFont::body(), idle_);
  idleText_->setWordWrap(true);
  idleText_->setFixedWidth(460);
  idleText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
  idleText_->setAlignment(Qt::AlignCenter);
  start_ = new BVButton({}, BVButtonStyle::Kind::primary, idle_);
  keyHint_ = plainLabel(QStringLiteral("Add your RunPod key in Settings › AI first."), DesignFont::caption(), idle_);
  resume_ = new BVButton(QStringLiteral("Use the GPU from last time"), BVButtonStyle::Kind::primary, idle_);
  progress_ = new QProgressBar(idle_);
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(240);
  error_ = plainLabel({}, DesignFont::caption(), idle_);
  error_->setStyleSheet(QStringLiteral("color: orange;"));
  for (QWidget* w : {static_cast<QWidget*>(idleTitle_), static_cast<QWidget*>(idleText_), static_cast<QWidget*>(start_),
                     static_cast<QWidget*>(keyHint_), static_cast<QWidget*>(resume_), static_cast<QWidget*>(progress_),
                     static_cast<QWidget*>(error_)})
    idle->addWidget(w, 0, Qt::AlignHCenter);
  idle->addStretch(1);
  content_->addWidget(idle_);
  pageProblem_ = plainLabel({}, DesignFont::body(), holder);
  pageProblem_->setObjectName("pageProblem");
  pageProblem_->setWordWrap(true);
  pageProblem_->setAlignment(Qt::AlignCenter);
  content_->addWidget(pageProblem_);
  column->addWidget(holder, 1);

  connect(start_, &QAbstractButton::clicked, this, &ComfyUIPanel::startGPU);
  connect(resume_, &QAbstractButton::clicked, this, &ComfyUIPanel::useLastGPU);
  connect(bringBack_, &QAbstractButton::clicked, this, [this] { bridge_.bringBack(importer_); });
  PodManager& pods = center_.pods();
  for (auto signal : {&PodManager::phaseChanged, &PodManager::recordChanged, &PodManager::nowChanged})
    connect(&pods, signal, this, &ComfyUIPanel::refresh);
  connect(&bridge_, &ComfyUIBridge::changed, this, &ComfyUIPanel::refresh);
  // Comes last, since it needs every widget above; a pod that is already running gets its page
  // here.
  refresh();
}

// The startGPU() coroutine reads the flag after its await and then leaves the panel alone. The
// page is dropped by hand while content_ and pageProblem_ still exist; QWidget's destructor
// deletes the children only later.
ComfyUIPanel::~ComfyUIPanel() {
  *alive_ = false;
  if (keepAlive_) keepAlive_->request_stop();
  dropPage();
}

// The bridge lets go first, but only if it still holds this panel's adaptor. The adaptor then goes
// before the view it points to, and the view leaves the layout before it is deleted. With no page
// made, the deletions do nothing.
void ComfyUIPanel::dropPage() {
  if (bridge_.page() == scripts_) bridge_.setPage(nullptr);
  delete scripts_;
  scripts_ = nullptr;
  if (web_) content_->removeWidget(web_->widget());
  web_.reset();
  // refresh() takes a text here as a failed page, so an old one must not stay.
  pageProblem_->clear();
}

void ComfyUIPanel::followAddress() {
  const std::optional<ComfyServer> server = center_.pods().server();
  const std::optional<QUrl> address = server ? std::optional<QUrl>(server->url) : std::nullopt;
  if (address == address_) return;
  // Stored before the page is made, so a page that failed is not tried again at each refresh, only
  // after the address has changed.
  address_ = address;
  if (keepAlive_) keepAlive_->request_stop();
  keepAlive_.reset();
  dropPage();
  if (!server) return;
  try {
    web_ = environment_.page({server->url, server->token, environment_.opener});
    // A factory that returns nothing ends in the same place as one that throws: as text in
    // pageProblem_.
    if (!web_) throw std::runtime_error("ComfyUI's page cannot be shown.");
  } catch (const std::exception& e) {
    pageProblem_->setText(QString::fromUtf8(e.what()));
  }
  if (web_) {
    QWidget* widget = web_->widget();
    content_->addWidget(widget);
    scripts_ = new PageScripts(*web_, this);
    bridge_.setPage(scripts_);
    // Runs after failed loads too. The timer is tied to the widget, so a page dropped during the
    // delay opens nothing.
    web_->loaded = [this, widget](bool) {
      QTimer::singleShot(kPendingDelayMs, widget, [this] {
        const auto pending = bridge_.pendingFlow();
        if (!pending) return;
        // Cleared before opening, so a second load that ends finds no flow to open again.
        bridge_.setPendingFlow(std::nullopt);
        bridge_.open(*pending);
      });
    };
  }
  // Each address gets a new source, as a stop once requested can't be taken back. This runs even
  // when the page couldn't be made.
  keepAlive_ = std::make_shared<std::stop_source>();
  bridge_.keepAlive(environment_.keepAliveEvery, keepAlive_->get_token());
}

void ComfyUIPanel::refresh() {
  // Must come first: web_ and the problem text, read below, are settled there.
  followAddress();
  PodManager& pods = center_.pods();
  const bool ready = pods.server().has_value();
  warning_->setVisible(ready);
  bringBack_->setVisible(ready);
  bringBack_->setEnabled(!bridge_.bringingBack());
  message_->setText(QString::fromStdString(bridge_.message().value_or("")));
  message_->setVisible(bridge_.message().has_value());
  status_->setText(QString::fromStdString(pods.statusText()));
  if (ready && (web_ || !pageProblem_->text().isEmpty())) {
    content_->setCurrentWidget(web_ ? web_->widget() : pageProblem_);
    return;
  }
  content_->setCurrentWidget(idle_);
  const double price = rate(pods.secureCloud());
  const auto& record = pods.record();
  idleTitle_->setText(record ? QString::fromStdString(pods.statusText()) : QStringLiteral("No GPU is running"));
  idleText_->setText(QString::fromStdString(explanation(price, pods.idleMinutes())));
  // The label wraps at a fixed width, so the height it needs changes with the text just set.
  idleText_->setMinimumHeight(idleText_->heightForWidth(idleText_->width()));
  const std::optional<std::string> key = environment_.runPodKey();
  const bool hasKey = key && !key->empty();
  // Without a record the start button shows, with the hint if the key is missing or empty. A
  // record in the found phase shows the resume button instead, and a record in another phase the
  // progress bar.
  start_->setVisible(!record);
  start_->setText(starting_ ? QStringLiteral("Starting…")
                            : QString::fromStdString("Start a GPU · ~" + dollars(price) + "/h"));
  start_->setEnabled(!starting_ && hasKey);
  keyHint_->setVisible(!record && !hasKey);
  const bool found = record && pods.phase().kind == PodManager::Phase::Kind::found;
  resume_->setVisible(found);
  progress_->setVisible(record && !found);
  // The bar runs from 0 to 1000, so 0.25 becomes 250; the clamp keeps a value past either end
  // within its range.
  progress_->setValue(static_cast<int>(std::lround(std::clamp(pods.setupProgress(), 0.0, 1.0) * 1000)));
  error_->setText(QString::fromStdString(startError_.value_or("")));
  error_->setVisible(startError_.has_value());
}

void ComfyUIPanel::startGPU() {
  // Set and drawn before the start is awaited, so the button is disabled and can't start a second
  // GPU meanwhile.
  starting_ = true;
  startError_.reset();
  refresh();
  std::vector<std::string> ids;
  if (bridge_.pendingFlow()) ids.push_back(*bridge_.pendingFlow());
  const FlowCatalog::Document catalog = center_.catalog().combined();
  std::vector<std::string> sets = center_.modelSets(ids);
  // Everything goes in as parameters, which are copied into the coroutine's frame; captures would
  // live in the lambda object, which is gone when this statement ends.
  [](ComfyUIPanel* panel, std::shared_ptr<bool> alive, std::vector<std::string> wanted,
     FlowCatalog::Document document) -> QCoro::Task<> {
    std::optional<std::string> failure;
    try {
      co_await panel->center_.pods().start(std::move(wanted), std::move(document));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The panel may have been deleted during the await, so the flag is read before the pointer is
    // used again.
    if (!*alive) co_return;
    panel->starting_ = false;
    panel->startError_ = failure;
    panel->refresh();
  }(this, alive_, std::move(sets), catalog);
}

void ComfyUIPanel::useLastGPU() {
  // A click with no record does nothing.
  if (center_.pods().record()) center_.pods().startFollowing();
}

}  // namespace brevanto
