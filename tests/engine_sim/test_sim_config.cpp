// SPDX-License-Identifier: GPL-2.0-or-later
// The simulation file: defaults, every key, and the reasons given for malformed files.

#include "CoreTestSupport.h"

#include "engine/sim/SimEngine.h"

#include <QFile>
#include <QTemporaryDir>

using engine::sim::DiscKind;
using engine::sim::DriveConfig;
using engine::sim::SimDisc;
using engine::sim::Op;
using engine::sim::SimConfig;
using engine::sim::SimTrack;
using engine::sim::TrackKind;
using engine::sim::WriteOutcome;

// Lets the expected disc lists travel through a QtTest data column, which stores its values by
// meta type; discSchedulesAreListsWithCounts fetches them back from there.
Q_DECLARE_METATYPE(std::vector<SimDisc>)

namespace {

// A refused text becomes an exception carrying the parser's reason, so the tests can use the
// returned configuration without checking it first. The name sim.ini is only a label for the
// messages; no such file is opened.
SimConfig parse(const QByteArray& text)
{
    QString reason;
    std::optional<SimConfig> config = engine::sim::parseSimConfig(text, QStringLiteral("sim.ini"), &reason);
    if (!config)
        throw std::runtime_error(reason.toStdString());
    return *config;
}

// Returns the full path for handing to the engine. The QFile is closed when it goes out of scope
// here, so the bytes are written out before the caller uses the path. A short write counts as a
// failure, just as a failed open does.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the fixture");
    return path;
}

} // namespace

// Each private slot is run by QtTest as a test. A slot whose name ends in _data fills the table
// for the slot of the same name without that ending, which then runs once per row.
class TestSimConfig : public QObject {
    Q_OBJECT

private slots:
    void sectionsWithoutKeysGiveTheDefaults()
    {
        // Two sections are needed because some defaults depend on the section's number, which only
        // a number other than 0 can show.
        const SimConfig c = parse("[Drive0]\n[Drive1]\n");
        QCOMPARE(c.firstScanEmpty, false);
        QVERIFY(c.engineThrows.none());
        QCOMPARE(c.drives.size(), std::size_t(2));
        // The second recorder is the one looked at: its name and its index must both carry the 1
        // of [Drive1], where a constant 0 would pass unnoticed for [Drive0].
        const DriveConfig& d = c.drives[1];
        QCOMPARE(d.name, QStringLiteral("SIM Recorder 1"));
        QCOMPARE(d.index, 1);
        QCOMPARE(d.canWritePrimary, true);
        QCOMPARE(d.canWriteSecondary, false);
        QCOMPARE(d.ready, true);
        QCOMPARE(d.mediaType, 3);
        QCOMPARE(d.trackCount, std::int16_t(1));
        // Without any Tracks or Track1 key the disc has one blank track of 2295104 blocks, in step
        // with the track count of 1 above.
        QCOMPARE(d.tracks, (std::vector<SimTrack>{{TrackKind::Blank, 2295104}}));
        QCOMPARE(d.writeSeconds, 2.0);
        QCOMPARE(d.outcome, WriteOutcome::Complete);
        QCOMPARE(d.failAtPercent, 50);
        QCOMPARE(d.errorType, 0);
        // Only the presence of default error texts is required here, so this test doesn't tie down
        // their wording.
        QVERIFY(!d.error.isEmpty());
        QVERIFY(!d.innerError.isEmpty());
        QCOMPARE(d.ignoreCancel, false);
        QVERIFY(d.throws.none());
    }

    void anEmptyFileHasNoRecorders()
    {
        // Neither a text of no bytes nor one with just a comment and an [Engine] section is
        // malformed: parse would throw if it were. Both give an empty recorder list.
        QVERIFY(parse("").drives.empty());
        QVERIFY(parse("; nothing\n[Engine]\n").drives.empty());
    }

    // The example of the README, shipped next to this test.
    void theExampleFileReadsAsDocumented()
    {
        // The directory comes from the environment, so QUORVEL_TEST_DATA must be set for the run;
        // without it the path is /example.ini.
        QFile f(qEnvironmentVariable("QUORVEL_TEST_DATA") + QStringLiteral("/example.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const SimConfig c = parse(f.readAll());
        QCOMPARE(c.firstScanEmpty, true);
        QCOMPARE(c.drives.size(), std::size_t(5));
        QCOMPARE(c.drives[0].writeSeconds, 8.0);
        QCOMPARE(c.drives[0].verifySeconds, 3.0);
        QCOMPARE(c.drives[0].verifyFailAtBlock, std::int64_t(1000));
        // The parser hands on -1 as it stands and does not work out the half itself, so whoever
        // reads verifySeconds must deal with the negative value.
        QCOMPARE(c.drives[1].verifySeconds, -1.0); // half of WriteSeconds
        QCOMPARE(c.drives[1].verifyFailAtBlock, std::int64_t(-1));
        QCOMPARE(c.drives[1].canWritePrimary, false);

        const DriveConfig& bd = c.drives[2];
        QCOMPARE(bd.name, QStringLiteral("SIM BD-RE B"));
        QCOMPARE(bd.mediaType, 15);
        QCOMPARE(bd.writeSeconds, 0.5);
        QCOMPARE(bd.outcome, WriteOutcome::Fail);
        QCOMPARE(bd.failAtPercent, 40);
        QCOMPARE(bd.errorType, 1);
        QCOMPARE(bd.error, QStringLiteral("Write failed"));
        QCOMPARE(bd.innerError, QStringLiteral("Power calibration area error"));
        // Both named operations are set and the count is 2, which together prove that no other
        // operation slipped into the set.
        QVERIFY(bd.throws.test(std::size_t(Op::OpenTray)) && bd.throws.test(std::size_t(Op::CloseTray)));
        QCOMPARE(bd.throws.count(), std::size_t(2));

        const DriveConfig& cd = c.drives[3];
        QCOMPARE(cd.canWriteSecondary, true);
        // The count and the list must agree: three tracks here, and three entries in the list that
        // follows.
        QCOMPARE(cd.trackCount, std::int16_t(3));
        QCOMPARE(
            cd.tracks,
            (std::vector<SimTrack>{{TrackKind::Written, 0}, {TrackKind::Unreadable, 0}, {TrackKind::Blank, 1000}}));
        QCOMPARE(cd.outcome, WriteOutcome::Silent);
        QCOMPARE(cd.ignoreCancel, true);

        const DriveConfig& duplicator = c.drives[4];
        // A block count of -1 marks a disc whose entry gives no size of its own.
        const SimDisc blank{DiscKind::Blank, -1};
        QCOMPARE(duplicator.discs,
                 (std::vector<SimDisc>{
                     blank, blank, {DiscKind::Written, -1}, {DiscKind::BlankFail, -1}, blank, blank, blank}));
        QCOMPARE(duplicator.discInterval, 3.0);
        QCOMPARE(duplicator.discsAfterEject, true);
        // A neighbouring recorder is checked too, so that a flag leaking from one section into the
        // others would show up.
        QCOMPARE(c.drives[3].discsAfterEject, false);
    }

    void namesAndKeywordsIgnoreCaseAndTracksNotGivenAreFilledIn()
    {
        // Sections, keys and keywords are all written in unusual case here. The Throw list also
        // has an empty item between its two commas and a blank before the first.
        const SimConfig c = parse("[ENGINE]\nthrow = getdevice ,, ScanDevices\n"
                                  "[drive0]\nOUTCOME=Silent\ntracks=3\nTRACK3=BLANK 7\nthrow=get_mediatype\n");
        // Two operations are found and the count is 2, so the empty item between the commas was
        // skipped and was neither an error nor an operation.
        QVERIFY(c.engineThrows.test(std::size_t(Op::GetDevice)) && c.engineThrows.test(std::size_t(Op::ScanDevices)));
        QCOMPARE(c.engineThrows.count(), std::size_t(2));
        const DriveConfig& d = c.drives[0];
        QCOMPARE(d.outcome, WriteOutcome::Silent);
        // Track 1 keeps its default, the tracks between are written.
        QCOMPARE(d.tracks,
                 (std::vector<SimTrack>{{TrackKind::Blank, 2295104}, {TrackKind::Written, 0}, {TrackKind::Blank, 7}}));
        QVERIFY(d.throws.test(std::size_t(Op::get_MediaType)));
    }

    // The list of tracks is empty for such counts, but the count itself is kept as given:
    // Tracks=-2 is stored as -2 and not raised to 0.
    void tracksOfZeroOrLessMeanNoTrackList()
    {
        QCOMPARE(parse("[Drive0]\nTracks=0\n").drives[0].tracks.size(), std::size_t(0));
        // Track1 lies beyond the given count. It is dropped without an error, so the list stays
        // empty.
        const DriveConfig d = parse("[Drive0]\nTracks=-2\nTrack1=written\n").drives[0];
        QCOMPARE(d.trackCount, std::int16_t(-2));
        QVERIFY(d.tracks.empty());
    }

    void discSchedulesAreListsWithCounts_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::vector<SimDisc>>("discs");
        // Discs written without a size carry -1 blocks, which keeps them distinct from a disc that
        // was given a size, such as the 1000 in the row "blocks".
        const SimDisc blank{DiscKind::Blank, -1};
        const SimDisc fails{DiscKind::BlankFail, -1};
        const SimDisc written{DiscKind::Written, -1};
        const SimDisc none{DiscKind::None, -1};
        // An empty value is accepted and means no schedule, the same result as leaving the key
        // out.
        QTest::newRow("empty") << QByteArray("") << std::vector<SimDisc>{};
        QTest::newRow("one") << QByteArray("blank") << std::vector<SimDisc>{blank};
        // The items give 3 + 1 + 1 + 2 = 7 discs in the order written. Blanks on either side of a
        // comma don't matter.
        QTest::newRow("counts") << QByteArray("blank*3, written,blank-fail , none*2")
                                << std::vector<SimDisc>{blank, blank, blank, written, fails, none, none};
        // The size comes before the count, so "blank 1000*2" is two discs of 1000 blocks each, not
        // one of 2000.
        QTest::newRow("blocks") << QByteArray("blank 1000*2, BLANK-FAIL 7")
                                << std::vector<SimDisc>{
                                       {DiscKind::Blank, 1000}, {DiscKind::Blank, 1000}, {DiscKind::BlankFail, 7}};
        // Blanks around the star are allowed, and the empty items left by trailing commas add no
        // disc.
        QTest::newRow("blanks around") << QByteArray("written * 2 ,,") << std::vector<SimDisc>{written, written};
    }
    void discSchedulesAreListsWithCounts()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::vector<SimDisc>, discs);
        const DriveConfig d = parse("[Drive0]\nDiscs=" + value + "\nDiscInterval=0.25\n").drives[0];
        QCOMPARE(d.discs, discs);
        QCOMPARE(d.discInterval, 0.25);
        // The interval is 2.0 when the key is missing, so the 0.25 above can only have come from
        // the file.
        QCOMPARE(parse("[Drive0]\n").drives[0].discInterval, 2.0);
        QVERIFY(parse("[Drive0]\n").drives[0].discs.empty());
    }

    // The reason column holds the start of the expected message, not always the whole of it.
    void malformedFilesNameTheLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        const QByteArray d0 = "; recorders\n[Drive0]\n";
        QTest::newRow("outcome") << d0 + "Outcome=explode\n"
                                 << "sim.ini:3: Outcome: expected complete, fail or silent";
        QTest::newRow("track word") << d0 + "Track1=full\n"
                                    << "sim.ini:3: Track1: expected \"blank N\", \"written\" or \"unreadable\"";
        QTest::newRow("track blocks") << d0 + "Track1=blank many\n"
                                      << "sim.ini:3: Track1: expected \"blank N\"";
        // A negative size gets the same answer as a word that is no number: the form "blank N"
        // needs a count of blocks.
        QTest::newRow("track negative") << d0 + "Track1=blank -5\n"
                                        << "sim.ini:3: Track1: expected \"blank N\"";
        QTest::newRow("track extra word") << d0 + "Track1=written twice\n"
                                          << "sim.ini:3: Track1: expected";
        QTest::newRow("index") << d0 + "Index=two\n"
                               << "sim.ini:3: Index: expected a whole number";
        // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would turn into 0 and pass
        // for a valid index, so it has to be refused before any narrowing.
        QTest::newRow("index too big") << d0 + "Index=4294967296\n"
                                       << "sim.ini:3: Index: expected a whole number";
        QTest::newRow("media type") << d0 + "MediaType=3.5\n"
                                    << "sim.ini:3: MediaType: expected a whole number";
        // The track count is a 16-bit signed number, and 40000 is above its highest value, 32767.
        // Negative counts stay allowed, as the range in the message says.
        QTest::newRow("tracks range") << d0 + "Tracks=40000\n"
                                      << "sim.ini:3: Tracks: expected a whole number from -32768 to 32767";
        QTest::newRow("seconds") << d0 + "WriteSeconds=-1\n"
                                 << "sim.ini:3: WriteSeconds: expected a number of seconds";
        QTest::newRow("seconds text") << d0 + "WriteSeconds=soon\n"
                                      << "sim.ini:3: WriteSeconds: expected a number of seconds";
        QTest::newRow("percent") << d0 + "FailAtPercent=101\n"
                                 << "sim.ini:3: FailAtPercent: expected a whole number from 0 to 100";
        QTest::newRow("flag") << d0 + "Ready=yes\n"
                              << "sim.ini:3: Ready: expected 0 or 1";
        // A flag with nothing after the equals sign is an error and is not read as 0.
        QTest::newRow("empty flag") << d0 + "IgnoreCancel=\n"
                                    << "sim.ini:3: IgnoreCancel: expected 0 or 1";
        QTest::newRow("engine flag") << QByteArray("[Engine]\nFirstScanEmpty=2\n")
                                     << "sim.ini:2: FirstScanEmpty: expected 0 or 1";
        QTest::newRow("throw unknown") << d0 + "Throw=OpenTray,Explode\n"
                                       << "sim.ini:3: Throw: unknown operation \"Explode\"";
        // The name is known but belongs to the other kind of section. The message says so instead
        // of calling it unknown; the next row does the same the other way round.
        QTest::newRow("throw engine op on drive") << d0 + "Throw=GetDevice\n"
                                                  << "sim.ini:3: Throw: \"GetDevice\" is an engine operation";
        QTest::newRow("throw drive op on engine")
            << QByteArray("[Engine]\nThrow=OpenTray\n") << "sim.ini:2: Throw: \"OpenTray\" is a recorder operation";
        QTest::newRow("unknown key") << d0 + "Colour=red\n"
                                     << "sim.ini:3: Colour: unknown key in [Drive0]";
        // Tracks are numbered from 1, so Track0 is no track key at all and ends up among the
        // unknown ones.
        QTest::newRow("track zero") << d0 + "Track0=written\n"
                                    << "sim.ini:3: Track0: unknown key";
        QTest::newRow("unknown engine key")
            << QByteArray("[Engine]\nDrives=2\n") << "sim.ini:2: Drives: unknown key in [Engine]";
        QTest::newRow("key twice") << d0 + "Name=a\nname=b\n"
                                   << "sim.ini:4: name: given twice (first at line 3)";
        QTest::newRow("unknown section") << QByteArray("[Drive 1]\n") << "sim.ini:1: unknown section [Drive 1]";
        // Drive01 is not taken as another spelling of Drive1, so each recorder has a single
        // section name apart from case.
        QTest::newRow("leading zero") << QByteArray("[Drive0]\n[Drive01]\n") << "sim.ini:2: unknown section [Drive01]";
        QTest::newRow("section twice") << QByteArray("[Drive0]\n\n[drive0]\n")
                                       << "sim.ini:3: [drive0] given twice (first at line 1)";
        // Recorder numbers have to run from 0 without a gap. The error is placed at the section
        // that lacks its predecessor.
        QTest::newRow("gap") << QByteArray("[Drive0]\n[Drive2]\n") << "sim.ini:2: [Drive2] without [Drive1]";
        QTest::newRow("no drive 0") << QByteArray("[Drive1]\n") << "sim.ini:1: [Drive1] without [Drive0]";
        QTest::newRow("line without =") << d0 + "Outcome fail\n"
                                        << "sim.ini:3: expected KEY=VALUE, [SECTION] or a ; comment";
        // Only the semicolon starts a comment; a line with a hash is treated like any other line
        // without an equals sign.
        QTest::newRow("hash comment") << d0 + "# note\n"
                                      << "sim.ini:3: expected KEY=VALUE";
        QTest::newRow("empty key") << d0 + "=1\n"
                                   << "sim.ini:3: expected KEY=VALUE";
        QTest::newRow("key before section")
            << QByteArray("Ready=1\n[Drive0]\n") << "sim.ini:1: KEY=VALUE before the first [SECTION]";
        QTest::newRow("open bracket") << QByteArray("[Drive0\n") << "sim.ini:1: section name without closing ]";
        QTest::newRow("truncated") << QByteArray("[Drive0]\r\nName=A\r\nOutc") << "sim.ini:3: expected KEY=VALUE";
        QTest::newRow("disc word") << d0 + "Discs=blank,full\n"
                                   << "sim.ini:3: Discs: expected discs like";
        QTest::newRow("disc count zero") << d0 + "Discs=blank*0\n"
                                         << "sim.ini:3: Discs: expected discs like";
        // One more than 10000, the largest count that the row "discs too many" uses for a single
        // item.
        QTest::newRow("disc count big") << d0 + "Discs=blank*10001\n"
                                        << "sim.ini:3: Discs: expected discs like";
        QTest::newRow("disc blocks on written") << d0 + "Discs=written 5\n"
                                                << "sim.ini:3: Discs: expected discs like";
        // Ten items of 10000 make exactly 100000 discs, and the last single blank makes 100001. No
        // item is at fault alone, so the total has to be checked as well.
        QTest::newRow("discs too many") << d0 +
                "Discs=blank*10000,blank*10000,blank*10000,blank*10000,blank*10000,"
                "blank*10000,blank*10000,blank*10000,blank*10000,blank*10000,blank\n"
                                        << "sim.ini:3: Discs: more than 100000 discs";
        QTest::newRow("disc interval") << d0 + "DiscInterval=-1\n"
                                       << "sim.ini:3: DiscInterval: expected a number of seconds";
        // The length is passed because the data holds zero bytes, at which a plain C string would
        // end. The literal is split after \x7f since a hex escape takes in every hex digit that
        // follows, and the E would become part of it.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)
                                << "sim.ini:1: expected KEY=VALUE";
    }
    void malformedFilesNameTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QString got;
        QVERIFY(!engine::sim::parseSimConfig(text, QStringLiteral("sim.ini"), &got));
        // Comparing only the beginning lets a row stop before the part of the message it doesn't
        // care about. On failure the full message is printed.
        QVERIFY2(got.startsWith(reason), qPrintable(got));
        // The same text must also be refused one level up, where the engine is built, and a null
        // reason pointer must be accepted there.
        QVERIFY(!engine::createSimEngineFromText(text, nullptr));
    }

    void theEngineStartsOnlyFromAReadableWellFormedFile()
    {
        QTemporaryDir dir;
        QString reason;

        const QString good = writeFile(dir, QStringLiteral("good.ini"), "[Drive0]\n[Drive1]\n");
        std::unique_ptr<engine::IDVDEngineX> e = engine::createSimEngine(good, &reason);
        QVERIFY2(e, qPrintable(reason));
        QCOMPARE(e->GetDeviceCount(), std::int16_t(2));

        const QString bad = writeFile(dir, QStringLiteral("bad.ini"), "[Drive0]\nName=A\n\nOutcome=boom\n");
        QVERIFY(!engine::createSimEngine(bad, &reason));
        // The message begins with the path exactly as it was passed in, where the parser tests
        // above see their label sim.ini.
        QVERIFY2(reason.startsWith(bad + QStringLiteral(":4: Outcome: ")), qPrintable(reason));

        const QString missing = dir.filePath(QStringLiteral("missing.ini"));
        QVERIFY(!engine::createSimEngine(missing, &reason));
        QVERIFY2(reason.startsWith(missing + QStringLiteral(": cannot read the simulation file")), qPrintable(reason));

        // A directory exists but can't be read as a file, so it must end in the same kind of
        // message as a missing file.
        QVERIFY(!engine::createSimEngine(dir.path(), &reason));
        QVERIFY2(reason.startsWith(dir.path() + QStringLiteral(": cannot read")), qPrintable(reason));

        // With no path there is no file name to report, so the message has to mention the variable
        // that should supply one.
        QVERIFY(!engine::createSimEngine(QString(), &reason));
        QVERIFY2(reason.contains(QStringLiteral("QUORVEL_SIM_DRIVES")), qPrintable(reason));
    }

    void theBackendIsChosenByTheEnvironment()
    {
        QTemporaryDir dir;
        const QString file = writeFile(dir, QStringLiteral("sim.ini"), "[Drive0]\nName=Chosen\n");
        // Both variables must be set before createEngine is called, which takes no path and has
        // only the environment to go by.
        qputenv("QUORVEL_ENGINE", "sim");
        qputenv("QUORVEL_SIM_DRIVES", file.toLocal8Bit());
        QString reason;
        std::unique_ptr<engine::IDVDEngineX> e = engine::createEngine(&reason);
        // The cast gives null both for a null engine and for an engine of another type, so this
        // one check covers a failed start and a wrong backend.
        QVERIFY2(dynamic_cast<engine::SimEngine*>(e.get()), qPrintable(reason));
        // The name stands only in the file written above, which proves that this file was the one
        // read.
        QCOMPARE(e->GetDevice(0)->get_DeviceName(), QStringLiteral("Chosen"));

        // The backend is still set to sim. A bad path must make createEngine fail with a message
        // naming the file, not fall back to another engine.
        qputenv("QUORVEL_SIM_DRIVES", dir.filePath(QStringLiteral("none.ini")).toLocal8Bit());
        QVERIFY(!engine::createEngine(&reason));
        QVERIFY(reason.contains(QStringLiteral("none.ini")));
        // The environment belongs to the whole process, so both settings are taken back once the
        // checks are through.
        qunsetenv("QUORVEL_ENGINE");
        qunsetenv("QUORVEL_SIM_DRIVES");
    }
};

QUORVEL_CORE_TEST_MAIN(TestSimConfig)
#include "test_sim_config.moc"
