// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's plain decisions: which recorder a libburn message belongs to, and how a disc is
// reported (media type, tracks, blank state) for every kind of disc libburn can describe.

#include "CoreTestSupport.h"

#include "devices/MediaTypes.h"
#include "engine/libburn/DiscLayout.h"
#include "engine/libburn/MessageAttribution.h"
#include "engine/libburn/RecorderProtocol.h"
#include "engine/libburn/WriteErrors.h"

using namespace engine::lb;

namespace {

// Builds a message that passes as an error. The rank is derived from the severity name, so the two
// fields agree here; a test that changes the name has to compute the rank again, as the NOTE test
// does.
LibburnMessage error(const char* text, int code = 0x20148, int osErrno = 0)
{
    LibburnMessage m;
    m.code = code;
    m.osErrno = osErrno;
    m.severityName = QStringLiteral("SORRY");
    m.severity = severityRank(m.severityName);
    m.text = QString::fromLatin1(text);
    return m;
}

// Reduces a verdict to its texts in their order, so that one comparison checks how many messages
// were given, which ones and in what sequence. Codes, errno values and the settled flag are not
// part of it.
QStringList texts(const MessageAttribution::Verdict& v)
{
    QStringList t;
    for (const LibburnMessage& m : v.messages)
        t << m.text;
    return t;
}

} // namespace

// The attribution tests each replay a short history on a tracker of their own: activities begin,
// messages are added with a drain number and the ids running at that moment, activities end with
// an outcome, and the verdict is asked for. The remaining tests feed plain values to functions and
// compare what comes back, with no drive involved. A slot whose name ends in _data fills the table
// for the slot of the same name, which then runs once for each row.
class TestLibburnLogic : public QObject {
    Q_OBJECT

private slots:
    void aSoleRunningWriteOwnsTheMessage()
    {
        MessageAttribution a;
        a.begin(1);
        // The first argument numbers the drain that fetched the messages, and the last lists the
        // activities that could have caused them. With one candidate the verdict is settled as
        // soon as that activity has failed.
        a.add(1, {error("disk gone")}, {1});
        a.end(1, ActivityOutcome::Failed);
        const auto v = a.verdictFor(1);
        QVERIFY(v.settled);
        QCOMPARE(texts(v), QStringList{QStringLiteral("disk gone")});
    }

    void messagesBelowErrorSeverityAreIgnored()
    {
        MessageAttribution a;
        a.begin(1);
        LibburnMessage note = error("just a note");
        note.severityName = QStringLiteral("NOTE");
        // Without this the note would keep the rank of SORRY that error() gave it, and the test
        // would check nothing about lower severities.
        note.severity = severityRank(note.severityName);
        a.add(1, {note}, {1});
        a.end(1, ActivityOutcome::Failed);
        QVERIFY(a.verdictFor(1).messages.empty());
    }

    void aWriteThatGoesOnIsNotTheAuthor()
    {
        // Two writes run; one fails. The other keeps writing after the message, so the message
        // is the failed one's even before the other has ended.
        MessageAttribution a;
        a.begin(1);
        a.begin(2);
        // Both writes are candidates for a message of drain 5, so the failure of write 1 alone
        // does not decide whose it is.
        a.add(5, {error("write error", 0x20148, 28)}, {1, 2});
        a.end(1, ActivityOutcome::Failed);
        auto v = a.verdictFor(1);
        QVERIFY(!v.settled); // 2 has not shown yet that it is fine
        QVERIFY(v.messages.empty());
        a.noteProgress(2, 5); // progress seen at the drain of the message: not yet proof
        QVERIFY(!a.verdictFor(1).settled);
        // Progress counts as proof when its number is above that of the message's drain: 5 against
        // 5 left write 2 a candidate, 6 against 5 rules it out, and write 1 remains as the one
        // possible author.
        a.noteProgress(2, 6);
        v = a.verdictFor(1);
        QVERIFY(v.settled);
        QCOMPARE(texts(v), QStringList{QStringLiteral("write error")});
        QVERIFY(a.verdictFor(2).messages.empty());
    }

    void succeededAndCancelledWritesAreRuledOut_data()
    {
        QTest::addColumn<int>("otherOutcome");
        // The outcome travels through the table as an int, the type its column was declared with,
        // and is cast back in the test.
        QTest::newRow("succeeded") << int(ActivityOutcome::Succeeded);
        QTest::newRow("cancelled") << int(ActivityOutcome::Cancelled);
    }

    void succeededAndCancelledWritesAreRuledOut()
    {
        QFETCH(int, otherOutcome);
        MessageAttribution a;
        a.begin(1);
        a.begin(2);
        a.add(3, {error("failed here")}, {1, 2});
        a.end(1, ActivityOutcome::Failed);
        // No progress is noted here, so the outcome by itself has to clear write 2. The message
        // then falls to write 1, the one candidate that failed.
        a.end(2, ActivityOutcome(otherOutcome));
        QCOMPARE(texts(a.verdictFor(1)), QStringList{QStringLiteral("failed here")});
    }

    // Two failed writes and two different texts leave no way to tell which belongs to which. The
    // verdict is settled all the same, since waiting longer would bring no new facts; unresolved
    // tells this case apart from a failure for which there was no message.
    void twoDifferentFailuresAtOnceAreGivenToNobody()
    {
        MessageAttribution a;
        a.begin(1);
        a.begin(2);
        a.add(3, {error("first fault"), error("second fault")}, {1, 2});
        a.end(1, ActivityOutcome::Failed);
        a.end(2, ActivityOutcome::Failed);
        for (ActivityId id : {ActivityId(1), ActivityId(2)}) {
            const auto v = a.verdictFor(id);
            QVERIFY(v.settled);
            QVERIFY(v.messages.empty());
            QVERIFY(v.unresolved);
        }
    }

    void theSameFailureForEachIsEachOnesText()
    {
        // A file system that filled up under three writes: three identical messages.
        MessageAttribution a;
        for (ActivityId id : {1, 2, 3})
            a.begin(id);
        const LibburnMessage full = error("Cannot write desired amount", 0x20148, 28);
        a.add(4, {full, full, full}, {1, 2, 3});
        for (ActivityId id : {1, 2, 3})
            a.end(id, ActivityOutcome::Failed);
        // Three failures and three equal texts: it does not matter which copy belongs to whom, so
        // each write gets the text, and gets it once rather than three times.
        for (ActivityId id : {1, 2, 3})
            QCOMPARE(texts(a.verdictFor(id)), QStringList{full.text});
    }

    void fewerCopiesThanFailuresIsNotEnough()
    {
        MessageAttribution a;
        for (ActivityId id : {1, 2, 3})
            a.begin(id);
        // Two copies for three failed writes mean that at least one of them failed without leaving
        // this text, and nothing tells which one. Giving the text to all three would be wrong for
        // that one, so it is withheld.
        a.add(4, {error("same"), error("same")}, {1, 2, 3});
        for (ActivityId id : {1, 2, 3})
            a.end(id, ActivityOutcome::Failed);
        QVERIFY(a.verdictFor(1).messages.empty());
        QVERIFY(a.verdictFor(1).unresolved);
    }

    void sourceMessagesGoToTheWriteWhoseSourceFailed()
    {
        // Write 1 hits a full disk, write 2's image shrank: libburn queues both texts at once,
        // and goes on padding write 2's track after its message.
        MessageAttribution a;
        a.begin(1);
        a.begin(2);
        a.add(3, {error("Cannot write", 0x20148, 28), error("Premature end of input", kSourceEndedEarlyCode)}, {1, 2});
        // This progress comes after drain 3, so it clears write 2 of the ordinary write error. It
        // must not clear it of the source message, because a write whose source ended early goes
        // on writing padding.
        a.noteProgress(2, 4);
        a.end(1, ActivityOutcome::Failed);
        // Before write 2 has told of its source fault, the source message is nobody's.
        QCOMPARE(texts(a.verdictFor(1)), QStringList{QStringLiteral("Cannot write")});
        // From here on the message with the source code belongs to write 2, in spite of its later
        // progress. The verdict for write 1 has to stay as it was, which the next comparisons
        // check.
        a.markSourceFault(2);
        a.end(2, ActivityOutcome::Failed);
        QCOMPARE(texts(a.verdictFor(1)), QStringList{QStringLiteral("Cannot write")});
        QCOMPARE(texts(a.verdictFor(2)), QStringList{QStringLiteral("Premature end of input")});
    }

    void aFailureExplainedByTheEngineClaimsNoMessage()
    {
        MessageAttribution a;
        a.begin(1);
        a.begin(2);
        a.add(3, {error("write failed")}, {1, 2});
        // Write 2 does end as failed, but its cause is already known to the engine, so it no
        // longer competes for the message. Without this mark there would be two failures for one
        // text, and write 1 would lose its explanation.
        a.markExplained(2); // e.g. its target folder was read-only
        a.end(2, ActivityOutcome::Failed);
        a.end(1, ActivityOutcome::Failed);
        QCOMPARE(texts(a.verdictFor(1)), QStringList{QStringLiteral("write failed")});
    }

    void aFailedDriveOperationOfAnotherThreadKeepsTheMessageAmbiguous()
    {
        MessageAttribution a;
        a.begin(1);
        a.begin(50); // e.g. a grab on a worker thread that failed
        a.add(2, {error("who?")}, {1, 50});
        a.end(50, ActivityOutcome::Failed);
        // Retiring the activity must not erase the fact that it failed. If it merely vanished from
        // the candidates, the message would fall to write 1, although either of the two may have
        // caused it.
        a.retire(50);
        a.end(1, ActivityOutcome::Failed);
        const auto v = a.verdictFor(1);
        QVERIFY(v.messages.empty());
        QVERIFY(v.unresolved);
    }

    // Covers how long messages are kept: one without candidates is not stored at all, and one with
    // a candidate outlives the end of that activity, so that its verdict can still be asked for,
    // until the activity is retired. The count goes 0, 1, 0.
    void messagesOfNoActivityAndOfFinishedOnesAreDropped()
    {
        MessageAttribution a;
        a.add(1, {error("nobody")}, {});
        QCOMPARE(a.storedMessages(), std::size_t(0));
        a.begin(1);
        a.add(2, {error("mine")}, {1});
        a.end(1, ActivityOutcome::Failed);
        QCOMPARE(a.storedMessages(), std::size_t(1));
        a.retire(1);
        QCOMPARE(a.storedMessages(), std::size_t(0));
    }

    // Profile numbers as the MMC command set defines them (GET CONFIGURATION's current profile),
    // and the name a user reads in the recorder list for each.
    void nameShownForEachProfile_data()
    {
        QTest::addColumn<int>("profile");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no current profile") << 0x0000 << QStringLiteral("No disc");
        // An empty name, not the "No disc" text: the drive does hold something, but not a medium
        // the program has a name for. The discLayouts row with the same profile expects media type
        // -1.
        QTest::newRow("removable disk") << 0x0002 << QString();
        QTest::newRow("CD-ROM") << 0x0008 << QStringLiteral("CD-ROM");
        QTest::newRow("CD-R") << 0x0009 << QStringLiteral("CD-R");
        QTest::newRow("CD-RW") << 0x000A << QStringLiteral("CD-RW");
        QTest::newRow("DVD-ROM") << 0x0010 << QStringLiteral("DVD-ROM");
        QTest::newRow("DVD-R sequential recording") << 0x0011 << QStringLiteral("DVD-R");
        QTest::newRow("DVD-RAM") << 0x0012 << QStringLiteral("DVD-RAM");
        QTest::newRow("DVD-RW restricted overwrite") << 0x0013 << QStringLiteral("DVD-RW");
        // Several profiles share one name, here both ways of recording a DVD-RW, so a shown name
        // cannot be turned back into a profile.
        QTest::newRow("DVD-RW sequential recording") << 0x0014 << QStringLiteral("DVD-RW");
        QTest::newRow("DVD-R dual layer sequential") << 0x0015 << QStringLiteral("DVD-R DL");
        QTest::newRow("DVD-R dual layer jump") << 0x0016 << QStringLiteral("DVD-R DL");
        QTest::newRow("DVD+RW") << 0x001A << QStringLiteral("DVD+RW");
        QTest::newRow("DVD+R") << 0x001B << QStringLiteral("DVD+R");
        QTest::newRow("DVD+R dual layer") << 0x002B << QStringLiteral("DVD+R DL");
        QTest::newRow("BD-ROM") << 0x0040 << QStringLiteral("BD-ROM");
        QTest::newRow("BD-R sequential recording") << 0x0041 << QStringLiteral("BD-R");
        QTest::newRow("BD-R random recording") << 0x0042 << QStringLiteral("BD-R");
        QTest::newRow("BD-RE") << 0x0043 << QStringLiteral("BD-RE");
        QTest::newRow("HD DVD-ROM") << 0x0050 << QStringLiteral("HD DVD-ROM");
        QTest::newRow("HD DVD-R") << 0x0051 << QStringLiteral("HD DVD-R");
        QTest::newRow("HD DVD-RAM") << 0x0052 << QStringLiteral("HD DVD-RAM");
        // libburn's own number for a pseudo-recorder, which the program shows as a DVD-R.
        QTest::newRow("libburn stdio drive") << 0xFFFF << QStringLiteral("DVD-R");
    }

    void nameShownForEachProfile()
    {
        QFETCH(int, profile);
        QFETCH(QString, shown);
        // The text for an empty drive is supplied by the caller, so the row for profile 0 proves
        // that this argument is what comes back. The cast to 16 bits keeps a negative type such as
        // -1 intact.
        QCOMPARE(devices::MediaTypeName(std::int16_t(mediaTypeForProfile(profile)), QStringLiteral("No disc")), shown);
    }

    void discLayouts_data()
    {
        QTest::addColumn<bool>("pseudo");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("profile");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<bool>("holdsData");
        QTest::addColumn<int>("mediaType");
        QTest::addColumn<QString>("tracks"); // b = blank with the free blocks, w = written
        // The columns hold plain ints, and Qt Test insists that a value has exactly the type of
        // its column, so the enum is converted here and back again in the test.
        const auto s = [](DiscState d) { return int(d); };
        QTest::newRow("no disc") << false << s(DiscState::Empty) << 0 << 0 << false << 0 << QString();
        // A profile is already known here, yet the disc is reported like an empty drive, with type
        // 0 and no tracks, until the drive is ready.
        QTest::newRow("not ready") << false << s(DiscState::Unready) << 0x11 << 0 << false << 0 << QString();
        QTest::newRow("blank DVD-R") << false << s(DiscState::Blank) << 0x11 << 0 << false << 3 << QStringLiteral("b");
        // Two recorded tracks give two written ones, and the space that can still be appended to
        // follows as a blank third. The closed disc in the next row gets no such blank track.
        QTest::newRow("appendable CD-R") << false << s(DiscState::Appendable) << 0x09 << 2 << false << 10
                                         << QStringLiteral("wwb");
        QTest::newRow("closed CD-R") << false << s(DiscState::Full) << 0x09 << 1 << false << 10 << QStringLiteral("w");
        // No recorded track is known, but the disc is full, so one written track stands in.
        // Without it the list would be empty, as for a drive with no disc.
        QTest::newRow("closed, no TOC") << false << s(DiscState::Full) << 0x10 << 0 << false << 1
                                        << QStringLiteral("w");
        // Overwriteable media have the same state whether used or not, so holdsData alone
        // separates this row from the next one.
        QTest::newRow("empty DVD+RW") << false << s(DiscState::Overwriteable) << 0x1A << 0 << false << 5
                                      << QStringLiteral("b");
        QTest::newRow("DVD+RW with ISO") << false << s(DiscState::Overwriteable) << 0x1A << 0 << true << 5
                                         << QStringLiteral("w");
        QTest::newRow("unsuitable") << false << s(DiscState::Unsuitable) << 0x02 << 0 << false << -1
                                    << QStringLiteral("w");
        // Both pseudo-recorder rows have the state Blank, so here too it is holdsData that turns
        // the single track from blank to written.
        QTest::newRow("pseudo, empty") << true << s(DiscState::Blank) << 0xFFFF << 0 << false << 3
                                       << QStringLiteral("b");
        QTest::newRow("pseudo, written") << true << s(DiscState::Blank) << 0xFFFF << 0 << true << 3
                                         << QStringLiteral("w");
    }

    void discLayouts()
    {
        QFETCH(bool, pseudo);
        QFETCH(int, state);
        QFETCH(int, profile);
        QFETCH(int, recorded);
        QFETCH(bool, holdsData);
        QFETCH(int, mediaType);
        QFETCH(QString, tracks);
        DiscFacts facts;
        facts.pseudoRecorder = pseudo;
        facts.state = DiscState(state);
        facts.profile = profile;
        facts.recordedTracks = recorded;
        facts.holdsData = holdsData;
        facts.freeBytes = 2048LL * 1000 + 100; // a partial block does not count
        const DiscLayout layout = layoutFor(facts);
        QCOMPARE(layout.mediaType, mediaType);
        QString shape;
        for (const TrackState& t : layout.tracks) {
            shape += t.blank ? QLatin1Char('b') : QLatin1Char('w');
            // The free bytes are the same in every row, but only a blank track may report them:
            // "wwb" has to give 0, 0 and 1000 blocks.
            QCOMPARE(t.freeBlocks, t.blank ? 1000 : 0);
        }
        QCOMPARE(shape, tracks);
    }

    void freeBlocksAreCappedToA32BitCount()
    {
        // 2 to the power of 45 bytes are 2 to the power of 34 blocks of 2048 bytes, far above the
        // 2147483647 that fit. The count has to stop at that limit instead of wrapping round, and
        // a negative size has to become 0.
        QCOMPARE(blocksFromBytes(std::int64_t(1) << 45), std::numeric_limits<std::int32_t>::max());
        QCOMPARE(blocksFromBytes(-5), 0);
    }

    // Each kind of value makes the full round trip: it is turned into a line, split into words and
    // parsed again. A field missing on either side shows up as a difference.
    void theHelperProtocolCarriesEveryTextAndNumberWhole()
    {
        // Texts and paths with what would break a line of words: spaces, line breaks, percent
        // signs, equals signs, non-Latin letters, nothing at all.
        const QString awkward = QStringLiteral("A b\n%20 =x \u00e9\u4e2d\t");
        for (const QString& text : {awkward, QString()})
            QCOMPARE(protocol::decodeText(protocol::encodeText(text)), text);

        DriveIdentity id;
        id.kind = DriveKind::Pseudo;
        id.address = QStringLiteral("stdio:/tmp/a b");
        id.path = QStringLiteral("/tmp/a b");
        id.name = awkward;
        id.writesPrimary = true;
        const std::optional<DriveIdentity> drive = protocol::parseDrive(protocol::words(protocol::driveLine(id)));
        QVERIFY(drive);
        QCOMPARE(drive->name, id.name);
        QCOMPARE(drive->path, id.path);
        QCOMPARE(drive->kind, DriveKind::Pseudo);
        QVERIFY(drive->writesPrimary && !drive->writesSecondary);

        protocol::LookResult look;
        look.ready = true;
        look.available = true;
        look.layout.mediaType = 14;
        // One written track with no free blocks and one blank track with many, so that swapped
        // fields or a changed track order would be noticed.
        look.layout.tracks = {{false, 0}, {true, 12345678}};
        protocol::LookResult back;
        // A look result takes several lines, which are gathered one after the other into the same
        // object. Each line has to be accepted, and the tracks must arrive in the order they were
        // sent.
        for (const QByteArray& line : protocol::lookLines(look))
            QVERIFY(protocol::addLookLine(protocol::words(line), &back));
        QCOMPARE(back.layout.mediaType, 14);
        QCOMPARE(back.layout.tracks.size(), std::size_t(2));
        QVERIFY(back.ready && back.available && back.layout.tracks[1].blank);
        QCOMPARE(back.layout.tracks[1].freeBlocks, 12345678);

        engine::WriteStatusArgs status;
        status.status = engine::WriteStatusWriting;
        status.nImageProgress = 42;
        status.lImageBlocksWritten = 1000;
        status.lImageTotalBlocks = 2400;
        const std::optional<engine::WriteStatusArgs> parsed =
            protocol::parseStatus(protocol::words(protocol::statusLine(status)));
        QVERIFY(parsed);
        QCOMPARE(parsed->nImageProgress, std::int16_t(42));
        QCOMPARE(parsed->lImageTotalBlocks, 2400);

        // The local variable hides the helper function of the same name for the rest of this slot.
        // The awkward text is libburn's part of the error and is expected back in the inner error,
        // not in the outer one.
        auto error = WriteError::fromLibburn(QStringLiteral("Writing to X failed."), awkward);
        auto parsedError = protocol::parseError(protocol::words(protocol::errorLine(*error)));
        QVERIFY(parsedError);
        QCOMPARE(parsedError->get_ErrorType(), 1);
        QCOMPARE(parsedError->get_InnerError()->get_Description(), awkward);
    }

    void malformedHelperLinesAreNotTakenForAnswers_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("unknown word") << QByteArray("progress 3 4 5 6");
        QTest::newRow("status too short") << QByteArray("status 3 4");
        // The number of fields is right here, so it is the conversion of the first one that has to
        // fail instead of yielding 0.
        QTest::newRow("status not a number") << QByteArray("status x 4 5 6");
        QTest::newRow("drive too short") << QByteArray("drive pseudo 1 0 =a");
        QTest::newRow("error too short") << QByteArray("error 1");
        QTest::newRow("track not a number") << QByteArray("track 1 many");
    }

    // Every row goes through all four parsers, so a line that is nearly right for one of them must
    // be refused by the other three as well. The empty line checks that none of them counts on a
    // first word being there.
    void malformedHelperLinesAreNotTakenForAnswers()
    {
        QFETCH(QByteArray, line);
        const QList<QByteArray> w = protocol::words(line);
        protocol::LookResult look;
        QVERIFY(!protocol::parseStatus(w));
        QVERIFY(!protocol::parseDrive(w));
        QVERIFY(!protocol::parseError(w));
        QVERIFY(!protocol::addLookLine(w, &look));
    }
};

// The include that follows brings in the moc output, which a Q_OBJECT class defined in a .cpp file
// needs in order to link.
QUORVEL_CORE_TEST_MAIN(TestLibburnLogic)
#include "test_libburn_logic.moc"
