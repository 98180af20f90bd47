/*
 * Binds the program's shortcuts over D-Bus as a chain of two requests: the constructor asks for a
 * session, sessionCreated keeps its handle and asks to bind the names, and shortcutsBound notes
 * which ids were granted. Each step's answer arrives later as a signal, so the object is usable
 * but unbound at first. Refusals, call errors and the final answer all end in settle, which acts
 * once. From then on deactivated maps the portal's signals to the stored handlers.
 */
#include "app/PortalGlobalShortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QKeySequence>

#include "log/Log.h"

namespace brevanto::portal {

// One shortcut as the portal passes it: its id and its options (description,
// preferred_trigger; trigger_description in answers).
struct Shortcut {
  QString id;
  QVariantMap options;
};

// Both operators must walk the fields in the same order, id then options inside one structure,
// because Qt derives the type's D-Bus signature from what is written here.
QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.options;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.options;
  argument.endStructure();
  return argument;
}

}  // namespace brevanto::portal

// Stands at global scope because the macro specializes a Qt template, and ahead of the code that
// puts shortcuts into a QVariant.
Q_DECLARE_METATYPE(brevanto::portal::Shortcut)

namespace brevanto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// Bounds the wait for a method call's own reply, not for the person: their decision comes later in
// the Response signal, which has no limit here.
constexpr int kCallLimitMs = 5000;

// What the person reads beside each shortcut in the desktop's settings.
QString description(ShortcutName name) {
  if (name == ShortcutName::toggleRecording) return QStringLiteral("Start or stop recording");
  if (name == ShortcutName::togglePause) return QStringLiteral("Pause or resume the recording");
  if (name == ShortcutName::addMarker) return QStringLiteral("Add a marker to the recording");
  // Any name not tested above ends up here, so a new shortcut name needs its own line.
  return QStringLiteral("Select an area to record");
}

void registerTypes() {
  // The static's initializer runs once per process, however many objects are made. Without it the
  // list of shortcuts in sessionCreated could not be marshalled.
  static const bool registered = [] {
    qDBusRegisterMetaType<portal::Shortcut>();
    qDBusRegisterMetaType<QList<portal::Shortcut>>();
    return true;
  }();
  (void)registered;
}

}  // namespace

bool PortalGlobalShortcuts::offered(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  auto message = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"));
  message << kInterface << QStringLiteral("version");
  // Any ordinary reply counts as offered and the version number itself is not looked at; an error
  // or a timeout means no. The call blocks its thread for up to 5000 ms.
  return bus.call(message, QDBus::Block, kCallLimitMs).type() == QDBusMessage::ReplyMessage;
}

QString PortalGlobalShortcuts::trigger(QKeyCombination keys) {
  QStringList parts;
  const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
  if (modifiers & Qt::ControlModifier) parts << QStringLiteral("CTRL");
  if (modifiers & Qt::AltModifier) parts << QStringLiteral("ALT");
  if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
  if (modifiers & Qt::MetaModifier) parts << QStringLiteral("LOGO");
  // Takes the key without its modifiers, which are already in the list, and in the portable form
  // so the text doesn't depend on the language. Ctrl+Shift+R gives "CTRL+SHIFT+r", while a longer
  // name such as "F5" keeps its capitals.
  QString key = QKeySequence(keys.key()).toString(QKeySequence::PortableText);
  // Letters by their key names, as keyboards' symbols are named ("r").
  if (key.size() == 1) key = key.toLower();
  parts << key;
  return parts.join(QLatin1Char('+'));
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent, Combinations combinations)
    : GlobalShortcuts(parent), bus_(std::move(bus)), combinations_(std::move(combinations)) {
  registerTypes();
  QVariantMap options;
  options.insert(QStringLiteral("session_handle_token"), QStringLiteral("brevanto_shortcuts"));
  // When no call could be sent, settle emits bindingSettled before anyone can have connected to
  // it; settled() still tells the outcome afterwards.
  if (!request(QStringLiteral("CreateSession"), {}, options, SLOT(sessionCreated(uint, QVariantMap)))) settle(true);
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
  // Without a handle there is no session to close. The message is sent without waiting for an
  // answer, so destruction doesn't block.
  if (session_.isEmpty()) return;
  bus_.send(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                           QStringLiteral("Close")));
}

std::optional<QKeyCombination> PortalGlobalShortcuts::shortcut(ShortcutName name) const {
  // Empty until shortcutsBound has stored the name. What is returned after that is the combination
  // asked for, not a trigger the desktop may have chosen instead.
  if (!bound_.contains(std::string(name.name))) return std::nullopt;
  return combinations_(name);
}

GlobalShortcuts::Assignment PortalGlobalShortcuts::assign(ShortcutName, QKeyCombination) {
  // Both conditions are needed: while the answer is pending, and also when a session exists but
  // its binding failed, the keys count as managed by the desktop.
  if (settled_ && session_.isEmpty()) return Assignment::unavailable;
  return Assignment::desktopManaged;
}

void PortalGlobalShortcuts::onKeyUp(ShortcutName name, std::function<void()> handler) {
  // Replaces an earlier handler for the name. Handlers may be set before or after binding, since
  // they are looked up when a signal arrives.
  handlers_[std::string(name.name)] = std::move(handler);
}

// False means that nothing was sent and the caller has to settle. After true, the outcome arrives
// through the slot or, if the call itself fails, through settle in the watcher.
bool PortalGlobalShortcuts::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                    const char* slot) {
  if (!bus_.isConnected()) return false;
  const QString token = QStringLiteral("brevanto_shortcuts%1").arg(++counter_);
  // Builds the object path on which the portal will answer: for the bus name ":1.42" and the first
  // call it ends in "/request/1_42/brevanto_shortcuts1". The counter gives each request its own
  // path.
  QString sender = bus_.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
  // Listened to before the call: the answer may come before the call returns.
  bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this, slot);
  // Must be the same token as in the path above, or the answer would go to a path nobody listens
  // to.
  options.insert(QStringLiteral("handle_token"), token);
  arguments << options;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  message.setArguments(arguments);
  // Watches only the immediate reply. A successful one is ignored because the result follows in
  // the Response signal; an error means no such signal is to be expected.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, kCallLimitMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    if (!call->isError()) return;
    qCInfo(Log::app, "The shortcuts portal refused %s: %s", qPrintable(method), qPrintable(call->error().message()));
    settle(true);
  });
  return true;
}

void PortalGlobalShortcuts::sessionCreated(uint response, const QVariantMap& results) {
  session_ = results.value(QStringLiteral("session_handle")).toString();
  // A response other than 0 means the request was cancelled or failed, and without a handle the
  // next step has nothing to bind to.
  if (response != 0 || session_.isEmpty()) {
    settle(true);
    return;
  }
  // Connected before binding, so that a shortcut let go right after the grant isn't missed.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
               SLOT(deactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  QList<portal::Shortcut> shortcuts;
  for (const ShortcutName name : ShortcutName::all) {
    QVariantMap options;
    options.insert(QStringLiteral("description"), description(name));
    options.insert(QStringLiteral("preferred_trigger"), trigger(combinations_(name)));
    shortcuts.push_back({QString::fromUtf8(name.name.data(), qsizetype(name.name.size())), options});
  }
  // The arguments follow the portal's order of session, shortcuts and parent window; request
  // appends the options as the last one.
  if (!request(QStringLiteral("BindShortcuts"),
               {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {},
               SLOT(shortcutsBound(uint, QVariantMap))))
    settle(true);
}

void PortalGlobalShortcuts::shortcutsBound(uint response, const QVariantMap& results) {
  if (response != 0) {
    settle(true);
    return;
  }
  QList<portal::Shortcut> shortcuts;
  // Nested D-Bus values reach the slot still marshalled inside a QDBusArgument, so they are
  // unpacked here through the operator declared above.
  results.value(QStringLiteral("shortcuts")).value<QDBusArgument>() >> shortcuts;
  for (const auto& s : shortcuts) bound_.insert(s.id.toStdString());
  // A partial grant is reported as a refusal, yet the names that were bound stay in bound_ and
  // keep working.
  settle(bound_.size() < ShortcutName::all.size());
}

void PortalGlobalShortcuts::deactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                        const QVariantMap&) {
  // The signal subscription is not limited to one session, so signals for other sessions are
  // dropped here. The handler is tested below because calling an empty std::function throws.
  if (session.path() != session_) return;
  if (const auto it = handlers_.find(id.toStdString()); it != handlers_.end() && it->second) it->second();
}

void PortalGlobalShortcuts::settle(bool refused) {
  if (settled_) return;
  // Set before the report and the signal, so whoever reacts to them already sees settled() as
  // true. Later calls change nothing.
  settled_ = true;
  if (refused) reportProblem(std::string(kRefusedText));
  emit bindingSettled();
}

}  // namespace brevanto
