// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/DesktopNotification.h"

#include "i18n/Translate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {

// A translation that lost its "%1" still shows the number.
QString withCount(const QString& text, int count)
{
    const QString number = QString::number(count);
    if (!text.contains(QLatin1String("%1")))
        return number + QLatin1Char(' ') + text;
    QString out = text;
    return out.replace(QLatin1String("%1"), number);
}

// How long the service may take to answer; the answer is never waited for, only dropped.
constexpr int ReplyTimeoutMs = 2000;

} // namespace

NotificationTexts lookUpNotificationTexts()
{
    auto tr = [](const char* key, const char* defaultText) {
        return i18n::Translate(QStringLiteral("Quorvel"), QLatin1String(key), QLatin1String(defaultText));
    };
    NotificationTexts t;
    t.Done = tr("NotifyDone", "Burn finished");
    t.Problems = tr("NotifyProblems", "Burn finished with problems");
    t.Succeeded = tr("NotifySucceeded", "%1 succeeded");
    t.Failed = tr("NotifyFailed", "%1 failed");
    t.Cancelled = tr("NotifyCancelled", "%1 cancelled");
    t.Refused = tr("NotifyRefused", "%1 not written");
    return t;
}

Notification burnNotification(std::span<const burn::DiscRecord> records, const NotificationTexts& texts)
{
    int succeeded = 0, failed = 0, cancelled = 0, refused = 0;
    for (const burn::DiscRecord& r : records) {
        switch (r.outcome) {
        case burn::Outcome::Completed: ++succeeded; break;
        case burn::Outcome::Failed:
        case burn::Outcome::Interrupted: ++failed; break;
        case burn::Outcome::Cancelled: ++cancelled; break;
        case burn::Outcome::Refused: ++refused; break;
        case burn::Outcome::Pending: break;
        }
    }
    QStringList parts{withCount(texts.Succeeded, succeeded)};
    if (failed)
        parts << withCount(texts.Failed, failed);
    if (cancelled)
        parts << withCount(texts.Cancelled, cancelled);
    if (refused)
        parts << withCount(texts.Refused, refused);
    Notification n;
    n.problems = failed + cancelled + refused > 0;
    n.summary = n.problems ? texts.Problems : texts.Done;
    n.body = parts.join(QLatin1String(", "));
    return n;
}

bool sendDesktopNotification(const Notification& notification)
{
    // Without an address libdbus would look for the user's bus, and failing that start a bus of
    // its own for the X display ("autolaunch"), which can take long: only the user's bus is tried.
    QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString userBus = runtime + QStringLiteral("/bus");
        if (runtime.isEmpty() || !QFileInfo(userBus).exists())
            return false;
        address = QStringLiteral("unix:path=") + userBus;
    }
    // One connection per bus address, kept for the next notification; a bus that went away is
    // connected afresh. Connecting to a local socket takes a moment; only a bus daemon that
    // accepts and then hangs could hold it longer.
    const QString name = QStringLiteral("quorvel-notifications ") + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        bus = QDBusConnection::connectToBus(address, name);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(name);
            return false;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Critical urgency for a burn with problems: such a notification stays until it is seen.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvel"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notification.problems ? 2 : 1)));
    call << QStringLiteral("Quorvel")                                  // app_name
         << uint(0)                                                    // replaces_id
         << QStringLiteral("quorvel")                                  // app_icon
         << notification.summary << notification.body << QStringList() // actions
         << hints << int(-1);                                          // expire_timeout: the server decides
    // Never waits: the answer (or the error of a bus without the service) is dropped.
    bus.asyncCall(call, ReplyTimeoutMs);
    return true;
}

} // namespace platform
