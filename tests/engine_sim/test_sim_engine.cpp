// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated engine's recorders: scans, properties, discs and tracks, trays, failures on
// demand and the call log.

#include "SimTestSupport.h"
#include "CoreTestSupport.h"

#include "engine/sim/SimCore.h"

#include <map>

using engine::EngineError;
using engine::WordFalse;
using engine::WordTrue;
using simtest::makeEngine;

namespace {

using Call = std::function<void(engine::SimEngine&, std::int16_t drive)>;

// One call per operation that the simulation file can make throw, with whatever it needs first.
const std::map<QString, Call>& callsByName()
{
    // Built once on first use and shared by reference afterwards. The keys are the spellings that
    // Throw= accepts and that the call log prints, so one name serves to write the file, find the
    // call and search the log. Being a map, it hands out its names in sorted order.
    static const std::map<QString, Call> calls = {
        {QStringLiteral("ScanDevices"), [](engine::SimEngine& e, std::int16_t) { e.ScanDevices(WordTrue); }},
        {QStringLiteral("GetDeviceCount"), [](engine::SimEngine& e, std::int16_t) { e.GetDeviceCount(); }},
        {QStringLiteral("GetDevice"), [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d); }},
        {QStringLiteral("CreateDataImage"), [](engine::SimEngine& e, std::int16_t) { e.CreateDataImage(); }},
        {QStringLiteral("get_DeviceName"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_DeviceName(); }},
        {QStringLiteral("get_DeviceIndex"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_DeviceIndex(); }},
        {QStringLiteral("get_CanWritePrimary"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_CanWritePrimary(); }},
        {QStringLiteral("get_CanWriteSecondary"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_CanWriteSecondary(); }},
        {QStringLiteral("IsUnitReady"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->IsUnitReady(WordTrue); }},
        {QStringLiteral("get_MediaInfo"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_MediaInfo(); }},
        {QStringLiteral("GetTrackInfo"),
         [](engine::SimEngine& e, std::int16_t d) {
             // The track object comes back through this reference parameter; the return value only
             // says whether the track could be read.
             std::shared_ptr<engine::ITrackInfoX> t;
             e.GetDevice(d)->GetTrackInfo(1, t);
         }},
        {QStringLiteral("OpenTray"), [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->OpenTray(); }},
        {QStringLiteral("CloseTray"), [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->CloseTray(); }},
        {QStringLiteral("ReserveDevice"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->ReserveDevice(); }},
        {QStringLiteral("ReleaseDevice"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->ReleaseDevice(); }},
        {QStringLiteral("get_MediaType"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_MediaInfo()->get_MediaType(); }},
        {QStringLiteral("get_TrackCount"),
         [](engine::SimEngine& e, std::int16_t d) { e.GetDevice(d)->get_MediaInfo()->get_TrackCount(); }},
        {QStringLiteral("get_IsBlank"),
         [](engine::SimEngine& e, std::int16_t d) {
             // GetTrackInfo has to succeed before there is an object to ask, so with only
             // get_IsBlank set to throw, the exception comes from the last line.
             std::shared_ptr<engine::ITrackInfoX> t;
             e.GetDevice(d)->GetTrackInfo(1, t);
             t->get_IsBlank();
         }},
        {QStringLiteral("get_FreeBlocks"),
         [](engine::SimEngine& e, std::int16_t d) {
             std::shared_ptr<engine::ITrackInfoX> t;
             e.GetDevice(d)->GetTrackInfo(1, t);
             t->get_FreeBlocks();
         }},
        {QStringLiteral("WriteImage"),
         [](engine::SimEngine& e, std::int16_t d) {
             // Needs a fresh job and a recorder handle first. CreateDataImage and GetDevice are
             // operations of their own that must pass for WriteImage to be reached.
             e.CreateDataImage()->WriteImage(QStringLiteral("/x.iso"), e.GetDevice(d));
         }},
        {QStringLiteral("CancelWrite"),
         [](engine::SimEngine& e, std::int16_t d) {
             // The job is kept in a variable because the write and the cancel must go to the same
             // one.
             const auto job = e.CreateDataImage();
             job->WriteImage(QStringLiteral("/x.iso"), e.GetDevice(d));
             job->CancelWrite();
         }},
    };
    return calls;
}

// Only an EngineError counts as a throw. An exception of another type leaves this function and
// fails the test instead of being mistaken for the simulated failure.
bool throwsEngineError(const Call& call, engine::SimEngine& e, std::int16_t drive, QString* text = nullptr)
{
    try {
        call(e, drive);
    } catch (const EngineError& error) {
        // The text is touched only when something was thrown, so on a false result the caller's
        // string keeps its old value.
        if (text)
            *text = error.text();
        return true;
    }
    return false;
}

} // namespace

// Every test builds its own engine from a short INI text, so trays, throw sets and call logs don't
// carry over from one test to the next.
class TestSimEngine : public QObject {
    Q_OBJECT

private slots:
    void scanModesListTheRecorders_data()
    {
        QTest::addColumn<QByteArray>("engineSection");
        QTest::addColumn<QList<int>>("scans"); // 0, -1, or 1 for "ask GetDeviceCount only"
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("both scans list all") << QByteArray() << QList<int>{0, -1} << QList<int>{3, 3};
        // The third scan repeats the argument 0 after a full listing and must come back empty
        // again. This ties the empty result to the scan's argument and not to its being the very
        // first scan.
        QTest::newRow("first scan empty")
            << QByteArray("[Engine]\nFirstScanEmpty=1\n") << QList<int>{0, -1, 0} << QList<int>{0, 3, 0};
        QTest::newRow("explicit 0") << QByteArray("[Engine]\nFirstScanEmpty=0\n") << QList<int>{0} << QList<int>{3};
    }
    void scanModesListTheRecorders()
    {
        QFETCH(QByteArray, engineSection);
        QFETCH(QList<int>, scans);
        QFETCH(QList<int>, counts);
        // The engine section goes in front of three recorders; in the first row it is empty, which
        // leaves FirstScanEmpty at its default.
        const auto e = makeEngine(engineSection + "[Drive0]\n[Drive1]\n[Drive2]\n");
        for (int i = 0; i < scans.size(); ++i) {
            e->ScanDevices(static_cast<engine::WordBool>(scans[i]));
            QCOMPARE(int(e->GetDeviceCount()), counts[i]);
            // GetDevice(0) must throw exactly when the scan listed nothing, so the count and the
            // handles can't disagree.
            QCOMPARE(throwsEngineError(callsByName().at(QStringLiteral("GetDevice")), *e, 0), counts[i] == 0);
        }
        // Three recorders have the indexes 0 to 2. The first number past the end and a negative
        // one must both be refused.
        QVERIFY(throwsEngineError(callsByName().at(QStringLiteral("GetDevice")), *e, 3));
        QVERIFY(throwsEngineError(callsByName().at(QStringLiteral("GetDevice")), *e, -1));
    }

    void recordersReportTheirKeys()
    {
        // The two escaped bytes are the UTF-8 form of one accented letter, and the quotes around
        // the name are not part of it. Index=65537 is 65536 + 1, which would shrink to 1 if it
        // were ever cut to 16 bits.
        const auto e =
            makeEngine("[Drive0]\n"
                       "[Drive1]\nName='Reader \xc3\xa9'\nIndex=65537\nCanWritePrimary=0\nCanWriteSecondary=1\n"
                       "Ready=0\nMediaType=255\nTracks=3\n");
        // No ScanDevices comes first: the recorders can be fetched as soon as the engine exists.
        const auto d0 = e->GetDevice(0);
        QCOMPARE(d0->get_DeviceName(), QStringLiteral("SIM Recorder 0"));
        QCOMPARE(d0->get_DeviceIndex(), 0);
        QCOMPARE(d0->get_CanWritePrimary(), WordTrue);
        QCOMPARE(d0->get_CanWriteSecondary(), WordFalse);
        QCOMPARE(d0->IsUnitReady(WordTrue), WordTrue);

        const auto d1 = e->GetDevice(1);
        QCOMPARE(d1->get_DeviceName(), QStringLiteral("Reader \u00e9"));
        QCOMPARE(d1->get_DeviceIndex(), 65537);
        QCOMPARE(d1->get_CanWritePrimary(), WordFalse);
        QCOMPARE(d1->get_CanWriteSecondary(), WordTrue);
        // Not ready, yet the disc still answers.
        QCOMPARE(d1->IsUnitReady(WordTrue), WordFalse);
        const auto media = d1->get_MediaInfo();
        QCOMPARE(media->get_MediaType(), 255);
        QCOMPARE(media->get_TrackCount(), std::int16_t(3));
    }

    void tracksAnswerAsDescribed_data()
    {
        QTest::addColumn<int>("track");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("blank");
        QTest::addColumn<int>("freeBlocks");
        QTest::newRow("written") << 1 << true << false << 0;
        QTest::newRow("unreadable") << 2 << false << false << 0;
        QTest::newRow("blank") << 3 << true << true << 77;
        // Tracks=4 promises a track that no key describes. It is filled in as a written one, so it
        // can be read and has no free blocks.
        QTest::newRow("not given, after track 1") << 4 << true << false << 0;
        // Track numbers start at 1, so 0 is refused like a number past the last track. Both give a
        // false result and not an exception.
        QTest::newRow("number 0") << 0 << false << false << 0;
        QTest::newRow("past the last") << 5 << false << false << 0;
    }
    void tracksAnswerAsDescribed()
    {
        QFETCH(int, track);
        QFETCH(bool, readable);
        QFETCH(bool, blank);
        QFETCH(int, freeBlocks);
        const auto e = makeEngine("[Drive0]\nTracks=4\nTrack1=written\nTrack2=unreadable\nTrack3=blank 77\n");
        const auto d = e->GetDevice(0);
        std::shared_ptr<engine::ITrackInfoX> info;
        QCOMPARE(d->GetTrackInfo(3, info), WordTrue); // a failed query must not leave this behind
        QCOMPARE(d->GetTrackInfo(static_cast<std::int16_t>(track), info), engine::toWordBool(readable));
        // The handle must be empty after a refusal and set after a success, in step with the
        // return value.
        QCOMPARE(bool(info), readable);
        // For an unreadable track there is no object, so its properties can't be asked for.
        if (readable) {
            QCOMPARE(info->get_IsBlank(), engine::toWordBool(blank));
            QCOMPARE(info->get_FreeBlocks(), freeBlocks);
        }
    }

    void theTrayMakesTheRecorderNotReadyUntilClosedOnEveryHandle()
    {
        const auto e = makeEngine("[Drive0]\nMediaType=10\n[Drive1]\n");
        // The media type is set to 10 so that it differs from the 0 reported while the tray is
        // open.
        const auto a = e->GetDevice(0);
        const auto b = e->GetDevice(0);
        // Each GetDevice call makes a new handle object. The steps below show that the state
        // behind the two is one and the same.
        QVERIFY(a != b);
        a->OpenTray();
        QCOMPARE(b->IsUnitReady(WordTrue), WordFalse);
        // An open tray hides the disc: the type reads 0 and track 1 can't be queried, although the
        // disc described in the file is still there.
        QCOMPARE(b->get_MediaInfo()->get_MediaType(), 0);
        std::shared_ptr<engine::ITrackInfoX> info;
        QCOMPARE(b->GetTrackInfo(1, info), WordFalse);
        QVERIFY(e->driveState(0).trayOpen);
        // The second recorder stays ready, so the tray belongs to one recorder and not to the
        // engine.
        QCOMPARE(e->GetDevice(1)->IsUnitReady(WordTrue), WordTrue);

        // Closed through the other handle than the one that opened it. The old media type and the
        // track come back without anything being set again.
        b->CloseTray();
        QCOMPARE(a->IsUnitReady(WordTrue), WordTrue);
        QCOMPARE(a->get_MediaInfo()->get_MediaType(), 10);
        QCOMPARE(a->GetTrackInfo(1, info), WordTrue);

        // Reserved through one handle and released through the other, since the reservation too is
        // held by the recorder and not by the handle.
        a->ReserveDevice();
        QVERIFY(e->driveState(0).reserved);
        b->ReleaseDevice();
        QVERIFY(!e->driveState(0).reserved);
    }

    void testsCanChangeARecorderBetweenCalls()
    {
        const auto e = makeEngine("[Drive0]\n");
        // changeDrive hands the recorder's state to the function for editing in place. Calls made
        // after it returns answer with the new values, whatever the file said.
        e->changeDrive(0, [](engine::sim::SimDriveState& s) {
            s.ready = false;
            s.mediaType = 0;
            s.trackCount = 2;
        });
        const auto d = e->GetDevice(0);
        QCOMPARE(d->IsUnitReady(WordTrue), WordFalse);
        QCOMPARE(d->get_MediaInfo()->get_MediaType(), 0);
        QCOMPARE(d->get_MediaInfo()->get_TrackCount(), std::int16_t(2));
        // The file has one recorder, so index 1 is out of range and must throw. The lambda uses
        // its own index; the 0 passed to the helper is ignored.
        QVERIFY(throwsEngineError([](engine::SimEngine& en, std::int16_t) { en.driveState(1); }, *e, 0));
    }

    void throwMakesExactlyTheNamedOperationFail_data()
    {
        QTest::addColumn<QString>("op");
        // The rows come from the table of calls, so an operation added there is tested without any
        // change here.
        for (const auto& [name, call] : callsByName())
            QTest::newRow(qPrintable(name)) << name;
    }
    void throwMakesExactlyTheNamedOperationFail()
    {
        QFETCH(QString, op);
        // These four belong in the [Engine] section and the rest in a recorder's section. The
        // parser refuses a name in the wrong one, so a new engine operation has to be added here
        // too.
        const bool engineOp = op == QLatin1String("ScanDevices") || op == QLatin1String("GetDeviceCount") ||
            op == QLatin1String("GetDevice") || op == QLatin1String("CreateDataImage");
        const QByteArray throwLine = "Throw=" + op.toLatin1() + "\n";
        // Starts with keys and not with a section, because it is glued on after "[Drive0]" or
        // after that section's Throw line. Zero seconds keep the writes started by WriteImage and
        // CancelWrite short.
        const QByteArray drives = "Outcome=silent\nWriteSeconds=0\n[Drive1]\nOutcome=silent\nWriteSeconds=0\n";
        // For OpenTray this gives [Drive0] with Throw=OpenTray, then the shared keys and [Drive1].
        // For GetDevice the Throw line goes under [Engine], ahead of [Drive0].
        const auto e =
            makeEngine(engineOp ? "[Engine]\n" + throwLine + "[Drive0]\n" + drives : "[Drive0]\n" + throwLine + drives);
        const Call& call = callsByName().at(op);
        QString text;
        // The calls that prepare the failing one (GetDevice, get_MediaInfo, WriteImage, ...) pass.
        QVERIFY(throwsEngineError(call, *e, 0, &text));
        // The message must name the failing operation, which shows that the exception came from
        // this call and not from one of the calls preparing it.
        QVERIFY2(text.contains(op) && text.contains(QStringLiteral("simulated")), qPrintable(text));
        if (!engineOp)
            QVERIFY2(!throwsEngineError(call, *e, 1), "a recorder's Throw must not touch the other recorders");
        // A call that throws is logged all the same. The dot in front separates the operation from
        // the object it was made on, such as Engine or Drive0.
        QVERIFY(e->callLog().join(QLatin1Char(' ')).contains(QLatin1Char('.') + op));

        // The counterpart: the same call on the same recorders without a Throw line must pass, so
        // the failure above was caused by that line alone.
        const auto clean = makeEngine("[Drive0]\n" + drives);
        QVERIFY(!throwsEngineError(call, *clean, 0));
    }

    void theCallLogNamesEveryCall()
    {
        // The second recorder is used so that its number shows in the log entries, and its
        // OpenTray throws so that a failed call is part of the expected list.
        const auto e = makeEngine("[Drive0]\n[Drive1]\nWriteSeconds=0\nThrow=OpenTray\n");
        e->ScanDevices(WordFalse);
        e->GetDeviceCount();
        const auto d = e->GetDevice(1);
        d->get_DeviceName();
        d->IsUnitReady(WordTrue);
        const auto media = d->get_MediaInfo();
        media->get_MediaType();
        media->get_TrackCount();
        std::shared_ptr<engine::ITrackInfoX> t;
        d->GetTrackInfo(1, t);
        t->get_IsBlank();
        t->get_FreeBlocks();
        d->ReserveDevice();
        // This job is dropped at once, yet it uses up number 1. The job kept below is therefore
        // Job2 in the log.
        e->CreateDataImage();
        const auto job = e->CreateDataImage();
        job->put_TestWrite(WordTrue);
        job->put_Finalize(WordFalse);
        job->put_BufferUnderrunProtection(WordTrue);
        job->put_ImageID(3);
        job->put_WriteMode(5);
        job->WriteImage(QStringLiteral("/x.iso"), d);
        // The handle is captured, so no further GetDevice is made here that would add an entry to
        // the log.
        QVERIFY(throwsEngineError([&](engine::SimEngine&, std::int16_t) { d->OpenTray(); }, *e, 0));
        d->ReleaseDevice();
        job->CancelWrite();
        // The whole list is compared, order included, so one extra or missing entry fails the
        // test. True shows up as -1 and false as 0, the values of the engine's boolean type.
        QCOMPARE(e->callLog(),
                 QStringList({"Engine.ScanDevices(0)",
                              "Engine.GetDeviceCount",
                              "Engine.GetDevice(1)",
                              "Drive1.get_DeviceName",
                              "Drive1.IsUnitReady(-1)",
                              "Drive1.get_MediaInfo",
                              "Drive1.get_MediaType",
                              "Drive1.get_TrackCount",
                              "Drive1.GetTrackInfo(1)",
                              "Drive1.Track1.get_IsBlank",
                              "Drive1.Track1.get_FreeBlocks",
                              "Drive1.ReserveDevice",
                              "Engine.CreateDataImage",
                              "Engine.CreateDataImage",
                              "Job2.put_TestWrite(-1)",
                              "Job2.put_Finalize(0)",
                              "Job2.put_BufferUnderrunProtection(-1)",
                              "Job2.put_ImageID(3)",
                              "Job2.put_WriteMode(5)",
                              "Job2.WriteImage(/x.iso,Drive1)",
                              "Drive1.OpenTray",
                              "Drive1.ReleaseDevice",
                              "Job2.CancelWrite"}));
        e->clearCallLog();
        QVERIFY(e->callLog().isEmpty());
    }

    void theCallLogKeepsTheNewestEntriesOnly()
    {
        const auto e = makeEngine("[Drive0]\n");
        const auto d = e->GetDevice(0);
        // The loop alone makes as many entries as the log may hold. With the GetDevice before it
        // and the get_DeviceName after it, the total is limit + 2, so the log must drop something.
        const qsizetype limit = engine::sim::SimCore::CallLogLimit;
        for (qsizetype i = 0; i < limit; ++i)
            e->GetDeviceCount();
        d->get_DeviceName();
        const QStringList log = e->callLog();
        // The two bounds leave open how many entries go at once: the log may shed a batch, but it
        // must never exceed the limit and must still hold more than half of it here.
        QVERIFY(log.size() <= limit);
        QVERIFY(log.size() > limit / 2);
        QCOMPARE(log.last(), QStringLiteral("Drive0.get_DeviceName"));
        QCOMPARE(log.count(QStringLiteral("Engine.GetDevice(0)")), 0); // the oldest entry went first
    }

    void throwsCanBeChangedAtRunTime()
    {
        const auto e = makeEngine("[Drive0]\nThrow=OpenTray\n[Drive1]\nOutcome=fail\nWriteSeconds=0\n");
        const Call openTray = callsByName().at(QStringLiteral("OpenTray"));
        const Call release = callsByName().at(QStringLiteral("ReleaseDevice"));
        // The file's set is replaced, not added to, and only on the named recorder.
        e->setThrows(0, {QStringLiteral("releasedevice")});
        QVERIFY(!throwsEngineError(openTray, *e, 0));
        QVERIFY(throwsEngineError(release, *e, 0));
        QVERIFY(!throwsEngineError(release, *e, 1));
        // An empty set lifts every simulated failure of that recorder.
        e->setThrows(0, {});
        QVERIFY(!throwsEngineError(release, *e, 0));

        // The file has no [Engine] section, so this failure exists only through the call at run
        // time.
        e->setEngineThrows({QStringLiteral("GetDevice")});
        QVERIFY(throwsEngineError(callsByName().at(QStringLiteral("GetDevice")), *e, 1));
        e->setEngineThrows({});

        // Job settings throw per job, numbered in the order the jobs were made.
        const auto job1 = e->CreateDataImage();
        const auto job2 = e->CreateDataImage();
        // The 2 is the job's number, counted from 1, and so means job2. The same setter on job1
        // must still pass.
        e->setJobThrows(2, {QStringLiteral("put_ImageID")});
        job1->put_ImageID(1);
        QVERIFY_THROWS_EXCEPTION(EngineError, job2->put_ImageID(2));
        // Only the named setter fails; the other settings of the same job go on working.
        job2->put_WriteMode(5);

        // Names of the wrong kind, or unknown, are refused.
        QVERIFY_THROWS_EXCEPTION(EngineError, e->setThrows(0, {QStringLiteral("GetDevice")}));
        // Job settings have their own set, so a recorder refuses them just as it refuses engine
        // operations.
        QVERIFY_THROWS_EXCEPTION(EngineError, e->setThrows(0, {QStringLiteral("put_ImageID")}));
        QVERIFY_THROWS_EXCEPTION(EngineError, e->setEngineThrows({QStringLiteral("OpenTray")}));
        QVERIFY_THROWS_EXCEPTION(EngineError, e->setJobThrows(1, {QStringLiteral("Explode")}));
    }

    void theWriteErrorOfARecorderThrowsWhereItsSetSays()
    {
        // The error object of a failed write answers with its recorder's throw set.
        struct ErrorSink : engine::IEngineEvents {
            // Status events are ignored. RecordingSink would not do here, because it reads the
            // type and the description inside the callback, and with the throw set below those
            // reads would throw on the engine's thread.
            void OnWriteStatus(const engine::WriteStatusArgs&, engine::WordBool&) override {}
            // Only stores the object, so that the test can question it later on its own thread.
            // The shared pointer keeps it alive after the callback returns.
            void OnWriteError(std::int32_t, const std::shared_ptr<engine::IWriteErrorX>& error) override
            {
                // The callback runs on the engine's thread while the object belongs to the test's
                // thread, hence the lock around the assignment.
                std::lock_guard lock(mutex);
                received = error;
            }
            std::mutex mutex;
            std::shared_ptr<engine::IWriteErrorX> received;
        } sink;
        // A failure at 0 percent of a write lasting 0 seconds delivers the error without a
        // noticeable wait.
        const auto e = makeEngine("[Drive0]\nOutcome=fail\nWriteSeconds=0\nFailAtPercent=0\n");
        // The sink must be in place before the write starts, or the only error event could be
        // missed.
        e->setEvents(&sink);
        e->setThrows(0, {QStringLiteral("get_Description"), QStringLiteral("get_ErrorType")});
        // The job handle is a temporary that is gone after this line; the write goes on without it
        // and still reports its error.
        e->CreateDataImage()->WriteImage(QStringLiteral("/x.iso"), e->GetDevice(0));
        // The write runs on another thread, so its end is polled for until a time limit is
        // reached.
        QTRY_VERIFY(e->runningWrites() == 0);
        // Once no write is running and the sink is detached, nothing assigns to received any more,
        // which is why the lines below read it without the lock.
        e->setEvents(nullptr);
        QVERIFY(sink.received);
        QVERIFY_THROWS_EXCEPTION(EngineError, sink.received->get_ErrorType());
        QVERIFY_THROWS_EXCEPTION(EngineError, sink.received->get_Description());
        // get_InnerError isn't in the set and passes. The inner error it returns obeys the same
        // set, so its description throws as well.
        QVERIFY_THROWS_EXCEPTION(EngineError, sink.received->get_InnerError()->get_Description());
        // The set is replaced while the test still holds the old error object. That object looks
        // the set up at each call: the inner error is now refused and the description answers
        // again.
        e->setThrows(0, {QStringLiteral("get_InnerError")});
        QVERIFY_THROWS_EXCEPTION(EngineError, sink.received->get_InnerError());
        QCOMPARE(sink.received->get_Description(), QStringLiteral("Simulated write error."));
    }

    void theCallHookSeesEachCallBeforeItActs()
    {
        const auto e = makeEngine("[Drive0]\nThrow=OpenTray\n");
        QStringList seen;
        bool trayOpenWhenHookRan = false;
        // The hook receives the same text as the call log. It also calls back into the engine with
        // driveState, so it has to run at a point where such a call is possible.
        e->setCallHook([&](const QString& call) {
            seen << call;
            if (call == QLatin1String("Drive0.CloseTray"))
                trayOpenWhenHookRan = e->driveState(0).trayOpen;
        });
        const auto d = e->GetDevice(0);
        // Opened through changeDrive because OpenTray is set to throw. This way of changing the
        // state doesn't reach the hook either, as the list of seen calls below shows.
        e->changeDrive(0, [](engine::sim::SimDriveState& s) { s.trayOpen = true; });
        d->CloseTray();
        // The hook still found the tray open during CloseTray, so it ran before the call took
        // effect.
        QVERIFY(trayOpenWhenHookRan);
        // The hook sees a call that goes on to throw, too; OpenTray is the third entry in the
        // list.
        QVERIFY_THROWS_EXCEPTION(EngineError, d->OpenTray());
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("Engine.GetDevice(0)"), QStringLiteral("Drive0.CloseTray"),
                              QStringLiteral("Drive0.OpenTray")}));
        // An empty function removes the hook, so the ReleaseDevice that follows leaves the list at
        // 3 entries.
        e->setCallHook({});
        d->ReleaseDevice();
        QCOMPARE(seen.size(), 3);
    }

    void handlesOutliveTheEngine()
    {
        std::shared_ptr<engine::IDeviceX> device;
        std::shared_ptr<engine::IDataImageX> job;
        {
            // The engine is destroyed at the end of this block, while the two handles declared
            // outside it live on.
            const auto e = makeEngine("[Drive0]\nName=Kept\n");
            device = e->GetDevice(0);
            job = e->CreateDataImage();
        }
        // Properties can still be read, so a handle keeps what it needs alive by itself.
        QCOMPARE(device->get_DeviceName(), QStringLiteral("Kept"));
        // Starting a write needs the engine and must fail with an EngineError once it is gone. The
        // helper wants an engine as an argument, so it gets a new one without recorders, which the
        // lambda ignores.
        QVERIFY(throwsEngineError(
            [&](engine::SimEngine&, std::int16_t) { job->WriteImage(QStringLiteral("/x.iso"), device); },
            *makeEngine(""), 0));
    }
};

QUORVEL_CORE_TEST_MAIN(TestSimEngine)
#include "test_sim_engine.moc"
