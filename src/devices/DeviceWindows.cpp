// SPDX-License-Identifier: GPL-2.0-or-later
// Refresh, Eject and Load: the texts and the per-slot work of each window.

#include "devices/DeviceWorkWindow.h"
#include "devices/DiscDescription.h"
#include "i18n/Translate.h"

namespace devices {

namespace {
// Builds the three device windows, each a DeviceWorkWindow given its texts and a closure that does
// the work for one slot. The texts are looked up while the window is being built and copied into
// the closure, so the workers look up nothing themselves. On its own thread, a worker announces
// the work in its row, releases the device, acts on it and writes the outcome.
QString tr(const char* section, const char* key, const char* defaultText)
{
    return i18n::Translate(QLatin1String(section), QLatin1String(key), QLatin1String(defaultText));
}

// Eject and Load: move the tray, then say "Done".
std::unique_ptr<DeviceWorkWindow> createTrayWindow(Tfrm_Main* owner, const char* name, const QString& picture,
                                                   const QString& caption, const QString& moving, bool open)
{
    const QString done = tr("Captions4", "Done", "Done");
    // The closure outlives this call and several workers may run it at once, so it captures by
    // value and changes nothing it holds.
    return std::make_unique<DeviceWorkWindow>(
        owner, name, picture, caption,
        [moving, done, open](engine::IDeviceX& device, const DeviceWorkWindow::RowWriter& setRowText) {
            setRowText(moving);
            device.ReleaseDevice();
            if (open)
                device.OpenTray();
            else
                device.CloseTray();
            // Reached only if no device call threw; otherwise runSlot writes the error text to the
            // row.
            setRowText(done);
        });
}
} // namespace

std::unique_ptr<DeviceWorkWindow> createRefreshWindow(Tfrm_Main* owner)
{
    // The key "Gathering" is used in two sections: "Captions4" for the row, "Captions" for the
    // window's caption.
    const QString gathering = tr("Captions4", "Gathering", "Gathering information...");
    const DescriptionTexts texts = lookUpDescriptionTexts();
    return std::make_unique<DeviceWorkWindow>(
        owner, "frm_Refresh", QStringLiteral(":/pictures/scan.png"),
        tr("Captions", "Gathering", "Gathering information, please wait..."),
        [gathering, texts](engine::IDeviceX& device, const DeviceWorkWindow::RowWriter& setRowText) {
            setRowText(gathering);
            device.ReleaseDevice();
            // Unreadable track information leaves "Gathering information..." in the row.
            if (const std::optional<QString> description = describeDisc(device, texts))
                setRowText(*description);
        });
}

std::unique_ptr<DeviceWorkWindow> createEjectWindow(Tfrm_Main* owner)
{
    return createTrayWindow(owner, "frm_Eject", QStringLiteral(":/pictures/eject.png"),
                            tr("Captions4", "Opening1", "Opening tray, please wait..."),
                            tr("Captions4", "Opening", "Opening tray..."), true);
}

std::unique_ptr<DeviceWorkWindow> createLoadWindow(Tfrm_Main* owner)
{
    // Here the key ending in 1 is the row text; in createEjectWindow it is the caption.
    return createTrayWindow(owner, "frm_Load", QStringLiteral(":/pictures/load.png"),
                            tr("v2.1.7", "Closing", "Closing tray, please wait..."),
                            tr("v2.1.7", "Closing1", "Closing tray..."), false);
}

} // namespace devices
