#include "platform/base/DesktopInputMethod.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

namespace DesktopInputMethod {

namespace {

constexpr int kAnswerMs = 250;

// A private connection to the bus at `address`, made again when the address
// changed or the last attempt failed; not connected when there is no bus.
QDBusConnection busAt(const QString& address, const QString& name, QString& connectedTo) {
    if (connectedTo != address || !QDBusConnection(name).isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        connectedTo = address;
        if (!address.isEmpty()) QDBusConnection::connectToBus(address, name);
    }
    return QDBusConnection(name);
}

QString sessionAddress() {
    const QString env = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!env.isEmpty()) return env;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + "/bus")) return "unix:path=" + runtime + "/bus";
    return QString();
}

// True when the message was answered without an error.
bool ask(const QDBusConnection& bus, QDBusMessage call, QDBusMessage* reply = nullptr) {
    if (!bus.isConnected()) return false;
    call.setAutoStartService(false);
    QDBusMessage r = bus.call(call, QDBus::Block, kAnswerMs);
    if (reply) *reply = r;
    return r.type() == QDBusMessage::ReplyMessage;
}

bool switchFcitx(bool on) {
    static QString connectedTo;
    QDBusConnection bus = busAt(sessionAddress(), QStringLiteral("tavik-session-im"), connectedTo);
    return ask(bus, QDBusMessage::createMethodCall("org.fcitx.Fcitx5", "/controller", "org.fcitx.Fcitx.Controller1",
                                                   on ? "Activate" : "Deactivate"));
}

// The address ibus-daemon writes for the display this program runs on.
QString ibusAddress() {
    const QString env = qEnvironmentVariable("IBUS_ADDRESS");
    if (!env.isEmpty()) return env;
    QString file = qEnvironmentVariable("IBUS_ADDRESS_FILE");
    if (file.isEmpty()) {
        QString machine;
        for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly)) machine = QString::fromLatin1(f.readAll()).trimmed();
            if (!machine.isEmpty()) break;
        }
        QString host = "unix", display = qEnvironmentVariable("WAYLAND_DISPLAY");
        if (display.isEmpty()) {
            const QString x = qEnvironmentVariable("DISPLAY");
            const int colon = x.lastIndexOf(':');
            if (machine.isEmpty() || colon < 0) return QString();
            if (colon > 0) host = x.left(colon);
            display = x.mid(colon + 1).section('.', 0, 0);
        }
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty()) config = QDir::homePath() + "/.config";
        file = config + "/ibus/bus/" + machine + "-" + host + "-" + display;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith("IBUS_ADDRESS=")) return line.mid(13);
    }
    return QString();
}

// The engine name in an engine description: a structure of the type name,
// the attachments and then the name.
QString engineName(QVariant v) {
    while (v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    if (v.userType() != qMetaTypeId<QDBusArgument>()) return QString();
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString type, name;
    QVariantMap attachments;
    arg.beginStructure();
    arg >> type >> attachments >> name;
    arg.endStructure();
    return name;
}

bool switchIbus(bool on) {
    static QString connectedTo;
    static QString imEngine = "mozc-jp", layoutEngine = "xkb:jp::jpn";
    QDBusConnection bus = busAt(ibusAddress(), QStringLiteral("tavik-ibus"), connectedTo);
    const QString service = "org.freedesktop.IBus", path = "/org/freedesktop/IBus";
    QDBusMessage reply;
    if (!ask(bus, QDBusMessage::createMethodCall(service, path, service, "GetGlobalEngine"), &reply)) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << service << QStringLiteral("GlobalEngine");
        if (!ask(bus, get, &reply)) return false;
    }
    const QString current = reply.arguments().isEmpty() ? QString() : engineName(reply.arguments().first());
    const bool layout = current.startsWith("xkb:");
    if (!current.isEmpty()) {
        (layout ? layoutEngine : imEngine) = current;
        if (on != layout) return true;  // already so
    }
    QDBusMessage set = QDBusMessage::createMethodCall(service, path, service, "SetGlobalEngine");
    set << (on ? imEngine : layoutEngine);
    return ask(bus, set);
}

}  // namespace

void Switch(bool on) {
    if (!switchFcitx(on)) switchIbus(on);
}

}  // namespace DesktopInputMethod
