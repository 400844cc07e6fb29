// SPDX-License-Identifier: GPL-2.0-or-later
#include "i18n/HeldTexts.h"

#include "i18n/Translate.h"

namespace i18n {

// Fills every field of a THeldTexts with one Translate call each and returns the finished struct
// by value. Each of those calls lists the executable's folder and parses the language file again,
// so the whole function costs as many file reads as there are fields and belongs at start-up, not
// in a progress handler. Where the file, the section or the key is missing, the English default
// given here is what the field holds. TranslateMainForm makes the call and keeps the result.
THeldTexts lookUpHeldTexts()
{
    // The literals are widened as Latin-1, byte by byte, so defaults written here have to stay
    // plain ASCII; a UTF-8 character would turn into several wrong ones.
    auto tr = [](const char* section, const char* key, const char* defaultText) {
        return Translate(QLatin1String(section), QLatin1String(key), QLatin1String(defaultText));
    };
    THeldTexts t;
    t.Checking = tr("Captions4", "Checking", "Checking disc...");
    t.NoDisc = tr("Messages", "NoDisc", "There is no disc in the drive.");
    t.NotEmpty = tr("Messages", "NotEmpty", "The disc is not empty.");
    t.NotEnough = tr("Messages", "NotEnough", "There is not enough space on the disc.");
    t.Preparing = tr("Captions4", "Preparing", "Preparing recorder...");
    t.DriveNotReady = tr("Captions4", "DriveNotReady", "The drive is not ready.");
    t.Cancelling = tr("Strings", "Cancelling", "Cancelling");
    t.TestWriting = tr("Captions4", "TestWriting", "Test writing to disc...");
    t.ClosingTrack = tr("Messages", "ClosingTrack", "Closing track");
    t.Writing = tr("Strings", "Writing", "Writing to disc");
    // The full stop is added after the lookup and so follows a translated text as well: an entry
    // in the language file has to come without one.
    t.BurnSuccess = tr("Messages", "BurnSuccess", "Burn process completed successfully") + QLatin1Char('.');
    t.Cancelled = tr("Captions4", "Cancelled", "Operation cancelled by user") + QLatin1Char('.');
    t.MB = tr("Strings2", "MB", "MB");
    // The compiler joins the two literals, and the blank after "fill" is all that keeps the words
    // apart.
    t.PartialTarget = tr("Quorvel", "PartialTarget",
                         "The file may now hold part of the image. To write to it again, delete it or fill "
                         "it with zeros.");
    t.NoResponse = tr("Quorvel", "NoResponse", "The recorder stopped responding.");
    t.ProcessEnded = tr("Quorvel", "ProcessEnded", "The recorder's process ended unexpectedly.");
    t.Verifying = tr("Quorvel", "Verifying", "Verifying");
    // Translate substitutes nothing, so "%1" is still in the stored text and a translation has to
    // carry the marker itself.
    t.VerifyFailed = tr("Quorvel", "VerifyFailed", "Verification failed at block %1.");
    t.BurnTotals = tr("Quorvel", "BurnTotals", "%1 of %2 done, %3 failed");
    t.TimeLeft = tr("Quorvel", "TimeLeft", "%1 left");
    t.WaitingForDisc = tr("Quorvel", "WaitingForDisc", "Waiting for a blank disc...");
    t.EjectedUntouched = tr("Quorvel", "EjectedUntouched", "The disc was ejected untouched.");
    // Filled with 2, 1 and 3 this reads "2 copies done, 1 failed, 3 to go".
    t.CopyCounts = tr("Quorvel", "CopyCounts", "%1 copies done, %2 failed, %3 to go");
    t.CopyCountsOpen = tr("Quorvel", "CopyCountsOpen", "%1 copies done, %2 failed");
    t.HoldsDataOf = tr("Quorvel", "HoldsDataOf", "The disc holds data (%1). Nothing was written.");
    t.DiscUnreadable = tr("Quorvel", "DiscUnreadable", "The disc could not be read, so nothing was written.");
    t.TrayOpen = tr("Quorvel", "TrayOpen", "The drive's tray is open.");
    t.WriteProtected = tr("Quorvel", "WriteProtected", "The disc is write-protected. Nothing was written.");
    t.NotReadyInUse = tr("Quorvel", "NotReadyInUse", "The drive is not ready: it is in use by another program.");
    t.ImageChanged = tr("Quorvel", "ImageChanged",
                        "The image file was changed, moved or replaced since the burn started. Nothing was written.");
    t.ImageChangedDuringWrite =
        tr("Quorvel", "ImageChangedDuringWrite",
           "The image file was changed, moved or replaced during the write: this copy cannot be trusted.");
    return t;
}

} // namespace i18n
