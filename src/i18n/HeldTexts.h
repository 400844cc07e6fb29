// SPDX-License-Identifier: GPL-2.0-or-later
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
    // The program's own additions, looked up after the thirteen.
    QString PartialTarget;
    QString NoResponse;              // a write that did not answer a cancel in time
    QString ProcessEnded;            // the recorder's helper process died
    QString Verifying;               // "Verifying" (the row adds "... 37%")
    QString VerifyFailed;            // "Verification failed at block %1."
    QString BurnTotals;              // the status bar during a burn: "%1 of %2 done, %3 failed"
    QString TimeLeft;                // "%1 left", after a row's speed
    QString WaitingForDisc;          // a duplicator's recorder between discs
    QString EjectedUntouched;        // after the reason a duplicator refused a disc
    QString CopyCounts;              // "%1 copies done, %2 failed, %3 to go"
    QString CopyCountsOpen;          // the same without an end: "%1 copies done, %2 failed"
    QString HoldsDataOf;             // a refused disc whose content the probe named: "... (%1) ..."
    QString DiscUnreadable;          // a disc whose check could not read it
    QString TrayOpen;                // no disc to see: the tray is open
    QString WriteProtected;          // the disc refused the write as write-protected
    QString NotReadyInUse;           // a recorder or target another program holds
    QString ImageChanged;            // the burn's image changed before a copy was started
    QString ImageChangedDuringWrite; // ... while a copy was written: the copy is not the image
};

// Looks the thirteen texts up in their order (BurnSuccess and Cancelled get a closing "."),
// then the program's own.
THeldTexts lookUpHeldTexts();

} // namespace i18n
