// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/RecorderScan.h"

namespace devices {

namespace {

// Lists writable drives by walking the engine's device indexes and handing each match to a
// callback at once, so nothing is collected here. scanRecorders runs this pass after a scan and
// repeats it only if nothing was reported, so no recorder is reported twice.
int scanPass(engine::IDVDEngineX& engine, const DescriptionTexts& texts,
             const std::function<void(const FoundRecorder&)>& found)
{
    int appended = 0;
    const int count = engine.GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        FoundRecorder recorder;
        recorder.device = engine.GetDevice(static_cast<std::int16_t>(i));
        engine::IDeviceX& device = *recorder.device;
        // One writable channel is enough; a drive is skipped only when both flags are false.
        if (!engine::fromWordBool(device.get_CanWritePrimary()) &&
            !engine::fromWordBool(device.get_CanWriteSecondary()))
            continue;
        recorder.name = device.get_DeviceName();
        recorder.index = device.get_DeviceIndex();
        recorder.disc = describeDisc(device, texts);
        found(recorder);
        ++appended;
    }
    return appended;
}

} // namespace

QString deviceOfRecorderName(const QString& recorderName)
{
    // The last " (" counts, since a model may contain one too.
    const qsizetype open = recorderName.lastIndexOf(QStringLiteral(" ("));
    if (open < 0 || !recorderName.endsWith(QLatin1Char(')')))
        return recorderName;
    // For "ABC (sr0)", open is 3 and the size 9: mid(5, 3) gives "sr0".
    return recorderName.mid(open + 2, recorderName.size() - open - 3);
}

int scanRecorders(engine::IDVDEngineX& engine, const DescriptionTexts& texts,
                  const std::function<void(const FoundRecorder&)>& found)
{
    engine.ScanDevices(engine::WordFalse);
    const int first = scanPass(engine, texts, found);
    if (first > 0)
        return first;
    engine.ScanDevices(engine::WordTrue);
    return scanPass(engine, texts, found);
}

} // namespace devices
