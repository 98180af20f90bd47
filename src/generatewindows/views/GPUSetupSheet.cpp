/*
 * Builds a dialog whose upper part depends on what the keyring lookup gave: a connected line, a
 * key field, or a read failure. The lookup happens once, in the constructor, and its result lives
 * in saved_ and unreadable_. refresh() turns those flags and saveFailed_ into visible rows and
 * button states, so code that changes a flag calls it afterwards. Saving, dismissing and Escape
 * all end in close(), which tells the owner before the dialog finishes. The spending controls
 * bypass the main button and write straight to the pod manager.
 */
#include "generatewindows/views/GPUSetupSheet.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "config/SecretStore.h"
#include "design/BVButton.h"
#include "design/DesignTokens.h"
#include "design/Symbols.h"
#include "design/TextLabels.h"
#include "foundation/Text.h"
#include "generate/PodManager.h"

namespace brevanto {

namespace {

QColor green() { return QColor::fromRgbF(0.20f, 0.78f, 0.35f); }

// Outside texts (titles, credits, issues) always show as plain text, wrapped.
QLabel* plain(const QString& text, const QFont& font, const QColor& colour = {}) {
  return plainTextLabel(text, font, colour, true);
}

// A symbol and a text side by side in one colour.
QWidget* symbolLine(std::string_view symbol, const QString& text, int size, const QColor& colour) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* icon = new QLabel;
  icon->setPixmap(Symbols::pixmap(symbol, size, colour, row->devicePixelRatioF()));
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(plain(text, DesignFont::system(size, QFont::Normal), colour), 1);
  return row;
}

}  // namespace

// The order here is also the order of the picker's rows, and the picker's handler turns a row
// index back into minutes through this list. The spending caps work the same way.
const std::vector<int>& GPUSetupSheet::idleChoices() {
  static const std::vector<int> choices{5, 10, 20, 30};
  return choices;
}

const std::vector<int>& GPUSetupSheet::capChoices() {
  static const std::vector<int> choices{1, 3, 5, 10};
  return choices;
}

// The comparison is exact: among the idle choices 10.0 gives index 1, while 7.5 gives none and is
// not rounded to a neighbour.
std::optional<int> GPUSetupSheet::choiceIndex(const std::vector<int>& choices, double stored) {
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (stored == double(choices[i])) return int(i);
  return std::nullopt;
}

GPUSetupSheet::GPUSetupSheet(PodManager& pods, SecretStore& secrets, std::function<void()> done, QWidget* parent)
    : QDialog(parent), pods_(pods), secrets_(secrets), done_(std::move(done)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  secrets_.adopt(secret_keys::runpodApiKey);
  const SecretStore::Lookup stored = secrets_.lookup(secret_keys::runpodApiKey);
  // An entry that is found but empty counts as not saved, so the key field is still offered.
  saved_ = stored.state == SecretStore::Lookup::State::found && stored.value && !stored.value->empty();
  unreadable_ = stored.state == SecretStore::Lookup::State::unavailable;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addWidget(plain(QString::fromUtf8(kTitle), DesignFont::headline()));
  auto* explanation = plain(QString::fromUtf8(kExplanation), DesignFont::body(), DesignColor::secondary(palette()));
  // 48 is the left and right margins of 24 each, which leaves the text 440 - 48 = 392 pixels to
  // wrap in.
  explanation->setFixedWidth(kWidth - 48);
  column->addWidget(explanation);

  auto* connectedLine = symbolLine("checkmark.circle.fill", QString::fromUtf8(kConnected), 13, green());
  connectedLine->setObjectName("connected");
  column->addWidget(connectedLine);
  keyBlock_ = new QWidget;
  auto* keyColumn = new QVBoxLayout(keyBlock_);
  keyColumn->setContentsMargins(0, 0, 0, 0);
  keyColumn->setSpacing(4);
  keyField_ = new QLineEdit;
  keyField_->setEchoMode(QLineEdit::Password);
  keyField_->setPlaceholderText(QString::fromUtf8(kKeyPlaceholder));
  keyField_->setAccessibleName(QString::fromUtf8(kKeyPlaceholder));
  // Any edit takes back the failure message of the last attempt and rechecks whether the main
  // button may be pressed.
  connect(keyField_, &QLineEdit::textChanged, this, [this] {
    saveFailed_ = false;
    refresh();
  });
  keyColumn->addWidget(keyField_);
  auto* failureLine =
      symbolLine("exclamationmark.triangle", QString::fromUtf8(kSaveFailed), 11, DesignColor::warning());
  failureLine->setObjectName("saveFailed");
  keyColumn->addWidget(failureLine);
  auto* link = new QLabel(QStringLiteral("Get a key on <a href=\"%1\">runpod.io</a> under Settings \u203A API Keys.")
                              .arg(QString::fromUtf8(kKeysPage)));
  link->setTextFormat(Qt::RichText);
  link->setFont(DesignFont::caption());
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(link, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kKeysPage))); });
  keyColumn->addWidget(link);
  column->addWidget(keyBlock_);
  // A keyring that can't be read may hold a key: no new one is offered over it.
  auto* readFailed = symbolLine("exclamationmark.triangle", QString::fromUtf8(kReadFailed), 11, DesignColor::warning());
  readFailed->setObjectName("readFailed");
  column->addWidget(readFailed);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight);
  idle_ = new QComboBox;
  for (const int m : idleChoices()) idle_->addItem(QStringLiteral("%1 min").arg(m));
  // A stored value outside the choices gives -1, which leaves the picker blank. The stored value
  // stays as it is until the person picks a row.
  idle_->setCurrentIndex(choiceIndex(idleChoices(), pods_.idleMinutes()).value_or(-1));
  // `activated` fires only when the person picks a row, not when code sets the index, so showing
  // the stored value does not write it back.
  connect(idle_, &QComboBox::activated, this,
          [this](int index) { pods_.setIdleMinutes(idleChoices()[std::size_t(index)]); });
  cap_ = new QComboBox;
  for (const int d : capChoices()) cap_->addItem(QStringLiteral("$%1 a session").arg(d));
  cap_->setCurrentIndex(choiceIndex(capChoices(), pods_.sessionCap()).value_or(-1));
  connect(cap_, &QComboBox::activated, this,
          [this](int index) { pods_.setSessionCap(capChoices()[std::size_t(index)]); });
  deleteOnQuit_ = new QCheckBox(QStringLiteral("Delete the GPU when I quit Brevanto"));
  // `toggled` also fires when code changes the box, so the stored state is set before the signal
  // is connected. In the other order, opening the sheet could write the setting. The same holds
  // for the secure cloud box.
  deleteOnQuit_->setChecked(pods_.deleteOnQuit());
  connect(deleteOnQuit_, &QCheckBox::toggled, this, [this](bool on) { pods_.setDeleteOnQuit(on); });
  secureCloud_ = new QCheckBox(QStringLiteral("Secure cloud (more often available)"));
  secureCloud_->setChecked(pods_.secureCloud());
  connect(secureCloud_, &QCheckBox::toggled, this, [this](bool on) { pods_.setSecureCloud(on); });
  for (QWidget* w : std::initializer_list<QWidget*>{idle_, cap_, deleteOnQuit_, secureCloud_})
    w->setFont(DesignFont::body());
  form->addRow(plain(QStringLiteral("Delete when idle for"), DesignFont::body()), idle_);
  form->addRow(plain(QStringLiteral("Stop spending at"), DesignFont::body()), cap_);
  form->addRow(QString(), deleteOnQuit_);
  form->addRow(QString(), secureCloud_);
  column->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  notNow_ = new BVButton(QStringLiteral("Not now"), BVButtonStyle::Kind::secondary);
  connect(notNow_, &QAbstractButton::clicked, this, [this] { close(false); });
  buttons->addWidget(notNow_);
  main_ = new BVButton(QStringLiteral("Save key"), BVButtonStyle::Kind::primary);
  connect(main_, &QAbstractButton::clicked, this, &GPUSetupSheet::save);
  buttons->addWidget(main_);
  column->addLayout(buttons);
  // Runs last because it uses both buttons and finds the status lines by name, which works only
  // once the layouts have made them children of the sheet.
  refresh();
}

void GPUSetupSheet::refresh() {
  // With a key saved, or a keyring that can't be read, there is nothing to type, so the key block
  // and "Not now" go away and the main button only closes.
  const bool closesOnly = saved_ || unreadable_;
  // The names looked up here must match the object names set in the constructor, since findChild
  // returns null for a name it does not find.
  findChild<QWidget*>("connected")->setVisible(saved_);
  findChild<QWidget*>("readFailed")->setVisible(unreadable_ && !saved_);
  keyBlock_->setVisible(!closesOnly);
  findChild<QWidget*>("saveFailed")->setVisible(saveFailed_);
  notNow_->setVisible(!closesOnly);
  main_->setText(closesOnly ? QStringLiteral("Done") : QStringLiteral("Save key"));
  // Spaces and tabs alone leave nothing to save.
  main_->setEnabled(closesOnly || !QString(keyField_->text()).remove(' ').remove('\t').isEmpty());
  // Hidden rows take no room in the layout, so the height is fitted again after each change. The
  // width stays fixed.
  adjustSize();
}

void GPUSetupSheet::save() {
  if (saved_ || unreadable_) {
    // Closes as accepted when a key is saved and as rejected when the keyring could not be read.
    close(saved_);
    return;
  }
  // The key is stored without the blanks around it, so a pasted " abc " is saved as "abc".
  const std::string key(trimWhitespace(keyField_->text().toStdString()));
  // save() is public and can be called while the button is disabled, so a blank key is turned away
  // here too.
  if (key.empty()) return;
  if (!secrets_.set(key, secret_keys::runpodApiKey)) {
    // The sheet stays open with the typed key still in the field, so pressing the button again
    // retries.
    saveFailed_ = true;
    refresh();
    return;
  }
  // Set before close(), so the owner's callback already sees saved() as true.
  saved_ = true;
  refresh();
  close(true);
}

void GPUSetupSheet::close(bool accepted) {
  // The flag goes up before the callback runs, so a callback that closes the sheet itself comes
  // back here without being called again. It is not cleared, so one sheet reports its end once.
  if (!closing_) {
    closing_ = true;
    if (done_) done_();
  }
  if (accepted)
    QDialog::accept();
  else
    QDialog::reject();
}

// Qt sends Escape and the window's close button through reject(), so overriding it makes those
// ways out call the owner's callback too.
void GPUSetupSheet::reject() { close(false); }

void GPUSetupSheet::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad arrives with KeypadModifier, so it has to be allowed beside the plain
  // key. Return with Shift or Ctrl goes on to QDialog.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
    if (main_->isEnabled()) save();
    // The key is used up even while the main button is disabled, so QDialog does not act on it by
    // pressing a default button.
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace brevanto
