// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The desktop notification at the end of a burn ("Burn finished: 3 succeeded, 1 failed"), sent
// through the freedesktop notification service (org.freedesktop.Notifications on the session
// bus). Sending never waits for the service and does nothing where there is no session bus or no
// service: the burn's own window says everything a notification says.

#include "burn/DiscRecord.h"

#include <QString>

#include <span>

namespace platform {

// The notification's texts, from the language file's [Quorvel] section. The counts' texts hold
// "%1" where the number goes.
struct NotificationTexts {
    QString Done;      // title when every disc was written
    QString Problems;  // title when some disc was not
    QString Succeeded; // "%1 succeeded"
    QString Failed;    // "%1 failed"
    QString Cancelled; // "%1 cancelled"
    QString Refused;   // "%1 not written" (no disc, not empty, too small, not ready)
};

// Looks the texts up; any thread may call it.
NotificationTexts lookUpNotificationTexts();

struct Notification {
    QString summary;
    QString body;
    bool problems = false; // some disc was not written: sent with critical urgency
};

// What the notification says about these discs: the title by whether all were written, the
// counts that are not zero joined by ", " (the succeeded count always). Pending records count as
// nothing. Pure.
Notification burnNotification(std::span<const burn::DiscRecord> records, const NotificationTexts& texts);

// Sends it to the desktop's notification service on the session bus, without waiting for an
// answer. Returns false when it could not even be sent (no session bus); the reasons are not
// reported, since having no notification service is normal. Call it on the UI thread.
bool sendDesktopNotification(const Notification& notification);

} // namespace platform
