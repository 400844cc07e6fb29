#pragma once
// The thirteen texts the main window looks up once at creation and hands to its workers and
// event handlers, so that no lookup is made per progress event.

#include <QString>

namespace i18n {

struct THeldTexts {
    QString Checking;
    QString NoDisc;
    QString NotEmpty;
    QString NotEnough;
    QString Preparing;
    QString DriveNotReady;
    QString Cancelling;
    QString TestWriting;
    QString ClosingTrack;
    QString Writing;
    QString BurnSuccess;
    QString Cancelled;
    QString MB;
    // The program's own addition, looked up after the thirteen.
    QString PartialTarget;
};

// Looks the thirteen texts up in their order (BurnSuccess and Cancelled get a closing "."),
// then the program's own.
THeldTexts lookUpHeldTexts();

} // namespace i18n
