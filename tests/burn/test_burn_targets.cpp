// SPDX-License-Identifier: GPL-2.0-or-later
// What a pseudo-recorder may be, burnt through the whole window on the real libburn engine:
// only targets that provably hold nothing are written; every other one keeps every byte and its
// rows say why.

#include "Press.h"
#include "BurnFixture.h"

#include "../engine_libburn/EngineTestKit.h"

#include <QDir>
#include <QProcess>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using kit::LoopDevice;
using testsupport::BurnFixture;

namespace {

// What a target should come to: written in full, refused for what it holds, or not usable as a
// recorder at all.
enum class Outcome { Written, NotEmpty, NotReady };

const QString Success = QStringLiteral("Burn process completed successfully.");
const QString NotEmptyText = QStringLiteral("The disc is not empty.");
// Takes the name libblkid gives the content, such as ext2. Content without a name gets the plain
// text above instead.
const QString HoldsDataText = QStringLiteral("The disc holds data (%1). Nothing was written.");
const QString NotReadyText = QStringLiteral("The drive is not ready.");

// Of a regular file its bytes; of anything else what it is, which must not change either.
QByteArray digest(const QString& path)
{
    // QFileInfo follows links, so a link that leads nowhere counts as missing.
    const QFileInfo info(path);
    if (!info.exists())
        return "missing";
    // Such a path must not be opened for reading: a FIFO with no writer would block, and /dev/zero
    // never ends.
    if (!info.isFile())
        return info.isDir() ? "folder" : "special";
    return kit::sparseDigest(path);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Empty bytes work too: opening creates or truncates the file, and a write of 0 bytes matches
    // the size 0. The tests make their zero-length files this way.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The size must be a multiple of 4, or the last bytes stay uninitialized. The 2 MiB of a test
    // disc are filled as 524288 words of 32 bits.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A disc-sized file of zeros that carries only an MBR partition table with one Linux partition.
QByteArray partitionTable(qsizetype size)
{
    QByteArray disk(size, '\0');
    const unsigned char entry[16] = {0x00, 0x20, 0x21, 0x00, 0x83, 0x03, 0x22, 0x00,
                                     0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
    // An MBR keeps its first partition entry at offset 446, and the two bytes set below end its
    // 512-byte sector and mark it as one. The size must therefore be at least 512; the rest stays
    // zero, so the table alone is what makes the disc count as not empty.
    std::memcpy(disk.data() + 446, entry, sizeof entry);
    disk[510] = char(0x55);
    disk[511] = char(0xAA);
    return disk;
}


// Keeps an ext2 device mounted for as long as the object lives, so that a burn can meet a block
// device in use. Mounting needs root and may still be refused, so callers must ask ok before
// relying on it.
class ReadOnlyMount {
public:
    ReadOnlyMount(const QString& device, const QString& folder) : m_folder(folder.toLocal8Bit())
    {
        QDir().mkpath(folder);
        // Mounted read-only, so that the mount itself does not write to the file system whose
        // bytes are compared later.
        m_ok = ::mount(device.toLocal8Bit().constData(), m_folder.constData(), "ext2", MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount()
    {
        // Unmounts only what this object mounted; after a failed mount the folder is left alone.
        if (m_ok)
            ::umount(m_folder.constData());
    }
    // A copy would unmount the same folder a second time.
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool ok() const { return m_ok; }

private:
    QByteArray m_folder;
    bool m_ok = false;
};

// One recorder of a burn and what is expected of it. The two paths differ where the recorder is
// given a loop device or a link: the bytes are then checked in the file behind it. The name must
// be unique within a burn, as the digests taken before it are stored by name.
struct Target {
    QString name;
    QString recorderPath; // what the recorder is given
    QString contentPath;  // where its bytes are kept (a loop device's file)
    Outcome expected = Outcome::Written;
    QString found = {}; // what libblkid names in a refused target; empty for bytes it cannot name
};

// libblkid's name for each content kind the tests make.
QString foundIn(const QString& kind)
{
    static const std::map<QString, QString> names{
        {QStringLiteral("iso"), QStringLiteral("iso9660")},         {QStringLiteral("ext2"), QStringLiteral("ext2")},
        {QStringLiteral("mounted ext2"), QStringLiteral("ext2")},   {QStringLiteral("FAT"), QStringLiteral("vfat")},
        {QStringLiteral("partition table"), QStringLiteral("dos")},
    };
    // A kind that is not listed gives an empty name, and its refusal is then expected to read as
    // the plain not-empty text. That is the case for random bytes.
    const auto it = names.find(kind);
    return it == names.end() ? QString() : it->second;
}

} // namespace

// The tests describe their targets and hand them to burnAndCheck, which runs one burn over all of
// them through the window. Those that need something to happen during or after the burn drive the
// window themselves.
class TestBurnTargets : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_image;
    // Must stay larger than the test image, because the iso content is a copy of that image
    // brought to this size, and a smaller value would cut it off.
    static constexpr qsizetype DiscBytes = 2 * 1024 * 1024;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The content kinds a file or a loop device over a file can hold; empty on failure.
    QString makeContent(const QString& kind, const QString& file)
    {
        // Stays false for an unknown kind, so a misspelt one gives an empty path like any other
        // failure. The file must not exist yet for iso and FAT: QFile::copy does not overwrite,
        // and mkfs.fat is told to create its file. It takes the size in KiB, here 2048. mkfs.ext2
        // instead formats the file of zeros written just before.
        bool made = false;
        if (kind == QLatin1String("zeros"))
            made = writeFile(file, QByteArray(DiscBytes, '\0'));
        else if (kind == QLatin1String("iso"))
            made = QFile::copy(m_image, file) && QFile(file).resize(DiscBytes);
        else if (kind == QLatin1String("random"))
            made = writeFile(file, randomBytes(DiscBytes));
        else if (kind == QLatin1String("partition table"))
            made = writeFile(file, partitionTable(DiscBytes));
        else if (kind == QLatin1String("ext2"))
            made = writeFile(file, QByteArray(DiscBytes, '\0')) &&
                kit::runProgram({QStringLiteral("mkfs.ext2"), QStringLiteral("-q"), QStringLiteral("-F"), file}) == 0;
        else if (kind == QLatin1String("FAT"))
            made = kit::runProgram({QStringLiteral("mkfs.fat"), QStringLiteral("-C"), file,
                                    QString::number(DiscBytes / 1024)}) == 0;
        return made ? file : QString();
    }

    // Burns the image to every target at once and checks each one's rows and bytes.
    void burnAndCheck(const std::vector<Target>& targets)
    {
        std::map<QString, QByteArray> before;
        QStringList paths;
        for (const Target& t : targets) {
            paths << t.recorderPath;
            // Taken before the engine exists, so that a change made while the recorders are merely
            // opened or listed would show as well.
            before[t.name] = digest(t.contentPath);
        }
        QString reason;
        auto engine = kit::pseudoEngine(paths, &reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        // Rows are matched to targets by position from here on, so a missing row would shift each
        // check after it.
        QCOMPARE(f.recorders().topLevelItemCount(), int(targets.size()));
        for (int i = 0; i < int(targets.size()); ++i) {
            const QString listed = f.recorderRow(i)->text(1);
            // The list must already tell the three cases apart before anything is burnt: an empty
            // target, one that holds data, and one that cannot be used.
            const QString wanted = targets[i].expected == Outcome::Written ? QStringLiteral("Empty DVD-R")
                : targets[i].expected == Outcome::NotEmpty                 ? QStringLiteral("DVD-R")
                                                                           : QStringLiteral("Not ready");
            QVERIFY2(listed == wanted, qPrintable(targets[i].name + QStringLiteral(": listed as ") + listed));
        }
        // All targets go into the same burn, the refused ones too. This shows that a refusal
        // beside them does not keep the empty ones from being written.
        f.window->txt_Image->setText(m_image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);

        const QByteArray image = kit::readAll(m_image);
        for (int i = 0; i < int(targets.size()); ++i) {
            const Target& t = targets[i];
            const QString row = t.name + QStringLiteral(": ") + f.status(i);
            switch (t.expected) {
            case Outcome::Written:
                QVERIFY2(f.status(i) == Success, qPrintable(row));
                // /dev/null keeps nothing to read back. Elsewhere only the start is compared,
                // since a target may be longer than the image, as the 2 MiB file of zeros is.
                if (t.contentPath != QLatin1String("/dev/null"))
                    QVERIFY2(kit::readAll(t.contentPath).startsWith(image), qPrintable(t.name));
                break;
            case Outcome::NotEmpty: {
                // With the name ext2 the row reads "The disc holds data (ext2). Nothing was
                // written."
                const QString refusal = t.found.isEmpty() ? NotEmptyText : HoldsDataText.arg(t.found);
                QVERIFY2(f.status(i) == refusal && f.icon(i) == 1, qPrintable(row));
                break;
            }
            case Outcome::NotReady: QVERIFY2(f.status(i) == NotReadyText && f.icon(i) == 1, qPrintable(row)); break;
            }
            if (t.expected != Outcome::Written) {
                // A message alone would not prove that nothing was written, so the content is
                // compared with what it was before the burn.
                QVERIFY2(digest(t.contentPath) == before[t.name], qPrintable(t.name + QStringLiteral(" was changed")));
            }
        }
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, as the tests below burn the image made
        // here.
        if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
            QSKIP("xorriso is not installed");
        QVERIFY(m_dir.isValid());
        m_image = kit::makeIso(m_dir.path(), QStringLiteral("image.iso"), 300 * 1024);
        QVERIFY(!m_image.isEmpty());
    }

    void filesAreWrittenOnlyWhenEmpty()
    {
        std::vector<Target> targets;
        // The name serves as the content kind too: foundIn looks it up to decide which refusal
        // text to expect. The names of the two files made by hand are not in its list, which does
        // no harm as those targets are written.
        auto add = [&](const QString& name, const QString& file, Outcome expected) {
            QVERIFY2(!file.isEmpty(), qPrintable(name + QStringLiteral(" could not be made")));
            targets.push_back({name, file, file, expected, foundIn(name)});
        };
        const QString folder = path(QStringLiteral("files"));
        QDir().mkpath(folder);
        // The path is handed over without a file behind it, so the burn itself has to create it.
        add(QStringLiteral("missing file"), folder + QStringLiteral("/missing"), Outcome::Written);
        const QString zeroLength = folder + QStringLiteral("/zero-length");
        QVERIFY(writeFile(zeroLength, {}));
        add(QStringLiteral("zero-length file"), zeroLength, Outcome::Written);
        // With the two files above this makes eight targets, the most one burn writes at once. A
        // further kind would need a second burn.
        for (const char* kind : {"zeros", "iso", "random", "ext2", "FAT", "partition table"}) {
            const QString name = QString::fromLatin1(kind);
            add(name, makeContent(name, folder + QLatin1Char('/') + name),
                name == QLatin1String("zeros") ? Outcome::Written : Outcome::NotEmpty);
        }
        burnAndCheck(targets);
    }

    // Every kind of content the field's tools write, where it lives on a real disk (the end of it
    // included), is refused in a file and on a loop device over such a file, and left untouched.
    void everySignatureIsRefusedUntouched_data()
    {
        QTest::addColumn<bool>("onLoopDevices");
        QTest::newRow("files") << false;
        QTest::newRow("loop devices") << true;
    }

    void everySignatureIsRefusedUntouched()
    {
        QFETCH(bool, onLoopDevices);
        if (onLoopDevices && ::geteuid() != 0)
            QSKIP("loop devices need root");
        // Each row has its own folder, so the loop devices start from newly made files and not
        // from those the first row has already burnt to.
        const QString folder =
            path(onLoopDevices ? QStringLiteral("signatures-on-loops") : QStringLiteral("signatures"));
        QDir().mkpath(folder);
        std::vector<Target> all;
        for (const kit::SignatureCase& c : kit::signatureCases()) {
            // A block device is read only at its ends and by libblkid.
            if (onLoopDevices && c.kind == QLatin1String("middle"))
                continue;
            const QString file = folder + QLatin1Char('/') + c.kind;
            QVERIFY2(kit::makeSignature(c.kind, file, c.mib),
                     qPrintable(c.kind + QStringLiteral(" could not be made")));
            // The recorder is given the file itself at first; for loop devices the path is
            // replaced further down, once the device exists.
            all.push_back({c.kind, file, file, Outcome::NotEmpty, c.found});
        }
        // Beside them, what is empty is written: zeros written out, and a file that is one hole.
        const QString zeros = folder + QStringLiteral("/zeros");
        QVERIFY(kit::makeSignature(QStringLiteral("zeros"), zeros, 64));
        all.push_back({QStringLiteral("zeros"), zeros, zeros, Outcome::Written});
        const QString sparse = kit::makeSparseFile(folder, QStringLiteral("sparse"), 64 * 1024 * 1024);
        all.push_back({QStringLiteral("sparse"), sparse, sparse, Outcome::Written});
        // At most eight recorders are written at once.
        for (std::size_t from = 0; from < all.size(); from += 8) {
            std::vector<Target> group(all.begin() + qsizetype(from),
                                      all.begin() + qsizetype(std::min(all.size(), from + 8)));
            // Declared inside the round, so the devices outlive the burn that uses them and are
            // gone before the next round makes its own.
            std::vector<std::unique_ptr<LoopDevice>> loops;
            if (onLoopDevices)
                for (Target& t : group) {
                    loops.push_back(std::make_unique<LoopDevice>(t.contentPath));
                    if (!loops.back()->ok())
                        QSKIP("this machine does not allow loop devices");
                    // Only the recorder's path changes. The content path still names the file, so
                    // the bytes are compared there and not through the device.
                    t.recorderPath = loops.back()->path();
                }
            burnAndCheck(group);
            // A failed check inside burnAndCheck returns from that function only. Without this
            // test the loop would go on to burn the next round.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void whatIsNotAFileOrBlockDeviceIsNeverWritten()
    {
        const QString folder = path(QStringLiteral("others"));
        QDir().mkpath(folder + QStringLiteral("/a folder"));
        const QString fifo = folder + QStringLiteral("/fifo");
        // Nothing has the other end of this FIFO open, so a plain open of it would wait without
        // end. The burn has to turn it down by its type.
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        const QString data = makeContent(QStringLiteral("random"), folder + QStringLiteral("/data"));
        const QString empty = folder + QStringLiteral("/empty");
        QVERIFY(writeFile(empty, {}));
        const QString linkToData = folder + QStringLiteral("/link-to-data");
        const QString linkToEmpty = folder + QStringLiteral("/link-to-empty");
        const QString dangling = folder + QStringLiteral("/dangling");
        const QString nowhere = folder + QStringLiteral("/nowhere");
        // A symbolic link can be made to a path that does not exist, which is how the dangling one
        // comes about.
        QVERIFY(QFile::link(data, linkToData) && QFile::link(empty, linkToEmpty) && QFile::link(nowhere, dangling));

        // A link is judged by what it leads to, so its content path is the file at its end. For
        // the dangling link that is the missing file: its digest must be "missing" both before and
        // after the burn.
        burnAndCheck(
            {{QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), Outcome::Written},
             {QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero"), Outcome::NotReady},
             {QStringLiteral("FIFO"), fifo, fifo, Outcome::NotReady},
             {QStringLiteral("folder"), folder + QStringLiteral("/a folder"), folder + QStringLiteral("/a folder"),
              Outcome::NotReady},
             {QStringLiteral("link to data"), linkToData, data, Outcome::NotEmpty, {}},
             {QStringLiteral("link to an empty file"), linkToEmpty, empty, Outcome::Written},
             {QStringLiteral("dangling link"), dangling, nowhere, Outcome::NotReady}});
        QVERIFY(!QFileInfo::exists(nowhere)); // a link to nothing creates nothing
        // The FIFO must still be one: putting a regular file in its place would also count as
        // writing to it.
        QVERIFY(QFileInfo(fifo).isFile() == false && QFileInfo::exists(fifo));
    }

    void blockDevicesAreWrittenOnlyWhenEmptyAndFree()
    {
        if (::geteuid() != 0)
            QSKIP("loop devices need root");
        const QString folder = path(QStringLiteral("block"));
        QDir().mkpath(folder);
        std::vector<std::unique_ptr<LoopDevice>> loops;
        std::vector<Target> targets;
        // The mounted kind has to stay last, because the mount below takes the last target in the
        // list. It has the same content as ext2, and only the mount turns the expected outcome
        // from NotEmpty into NotReady.
        for (const char* kind : {"zeros", "iso", "random", "ext2", "FAT", "partition table", "mounted ext2"}) {
            const QString name = QString::fromLatin1(kind);
            const QString file = makeContent(name == QLatin1String("mounted ext2") ? QStringLiteral("ext2") : name,
                                             folder + QLatin1Char('/') + name);
            QVERIFY2(!file.isEmpty(), kind);
            loops.push_back(std::make_unique<LoopDevice>(file));
            if (!loops.back()->ok())
                QSKIP("this machine does not allow loop devices");
            const Outcome expected = name == QLatin1String("zeros") ? Outcome::Written
                : name == QLatin1String("mounted ext2")             ? Outcome::NotReady
                                                                    : Outcome::NotEmpty;
            // The shown name has a prefix here, so the expected content name is looked up with the
            // bare kind.
            targets.push_back(
                {QStringLiteral("loop device over ") + name, loops.back()->path(), file, expected, foundIn(name)});
        }
        // Declared after the loop devices and so destroyed before them: the folder is unmounted
        // while its device is still there. It must be mounted before the burn, as the recorder
        // list already has to show it as not ready.
        ReadOnlyMount mounted(targets.back().recorderPath, folder + QStringLiteral("/mnt"));
        if (!mounted.ok())
            QSKIP("this machine does not allow mounting an ext2 loop device");
        burnAndCheck(targets);
    }

    void aRefusedBlockDeviceIsFreeForOthersAfterTheBurn()
    {
        if (::geteuid() != 0)
            QSKIP("loop devices need root");
        const QString file = makeContent(QStringLiteral("ext2"), path(QStringLiteral("refused-ext2")));
        LoopDevice loop(file);
        if (!loop.ok())
            QSKIP("this machine does not allow loop devices");
        QString reason;
        auto engine = kit::pseudoEngine({loop.path()}, &reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        f.window->txt_Image->setText(m_image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);
        QCOMPARE(f.status(0), HoldsDataText.arg(QStringLiteral("ext2")));
        // The user may mount what Quorvel refused to write, with Quorvel still open.
        auto claimable = [&] {
            // On a block device O_EXCL without O_CREAT asks for exclusive use, and Linux refuses
            // it while the device is mounted or claimed by another. Reading access is enough for
            // the question and leaves the content alone.
            const int fd = ::open(loop.path().toLocal8Bit().constData(), O_RDONLY | O_EXCL | O_CLOEXEC);
            // Closed at once, or the probe would itself hold the device.
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        // Asked repeatedly for up to ten seconds, since the row can show its text before the
        // device is let go. The window and its engine still exist here, so the release cannot come
        // from closing them.
        QTRY_VERIFY_WITH_TIMEOUT(claimable(), 10000);
    }

    // While `quorvel burn` writes and verifies a target, the window finds it in use, in the list
    // and in its row, and leaves it alone; the command line's copy is whole and verified.
    void aTargetTheCommandLineWritesIsLeftAlone()
    {
        const QString folder = path(QStringLiteral("shared"));
        QDir().mkpath(folder + QStringLiteral("/gate"));
        const QString target = folder + QStringLiteral("/disc");
        // Starts out empty, so that only its use by the other process can be the reason for the
        // window to turn it down.
        QVERIFY(writeFile(target, {}));
        // The command line's helper waits before its read-back, holding the target, until told to go.
        QVERIFY(writeFile(folder + QStringLiteral("/gate/disc.hold"), {}));
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_STDIO_DRIVES"), target);
        env.insert(QStringLiteral("QUORVEL_TEST_VERIFY_GATE"), folder + QStringLiteral("/gate"));
        // Keeps what the program stores as user data inside the test's folder, away from that of
        // the user who runs the tests.
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(QUORVEL_PROGRAM), {QStringLiteral("burn"), m_image, QStringLiteral("--verify")});
        // The window may be opened only once this file is there. Earlier, the target might not be
        // held yet and would be listed as empty.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + QStringLiteral("/gate/disc.waiting")); }, 60000));

        QString reason;
        auto engine = kit::pseudoEngine({target}, &reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        QCOMPARE(f.recorderRow(0)->text(1), QStringLiteral("Not ready (in use by another program)"));
        // A different image from the one the command line writes. If the window did write to the
        // target, the last check would no longer find the first image in it.
        const QString image = kit::makeIso(m_dir.path(), QStringLiteral("other.iso"), 100 * 1024);
        f.window->txt_Image->setText(image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);
        QCOMPARE(f.status(0), QStringLiteral("The drive is not ready: it is in use by another program."));

        // Released only after the window's burn has ended, so the target was held during the whole
        // of it.
        QVERIFY(writeFile(folder + QStringLiteral("/gate/disc.go"), {}));
        QVERIFY(cli.waitForFinished(60000));
        // On failure the program's own output is shown, as the exit code alone would not say which
        // step went wrong.
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardOutput().constData());
        QVERIFY(kit::readAll(target).startsWith(kit::readAll(m_image)));
    }

    void aStoppedWriteSaysHowToReuseItsTarget()
    {
        const QString target = path(QStringLiteral("stopped/disc"));
        QDir().mkpath(path(QStringLiteral("stopped")));
        QString reason;
        auto engine = kit::pseudoEngine({target}, &reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        // Large enough to be stopped half-way; data at its start, as every image has.
        f.useImage(1024LL * 1024 * 1024);
        {
            QFile image(f.imagePath);
            // Opened for reading and writing because WriteOnly alone would truncate the image. The
            // random bytes matter later: had only zeros been written before the stop, the target
            // would still count as empty and be listed so.
            QVERIFY(image.open(QIODevice::ReadWrite));
            image.write(randomBytes(64 * 1024));
        }
        QVERIFY(testsupport::press(f.window->btn_Burn));
        // Cancelling before the write has begun would leave nothing in the target, and the row
        // would have no partial image to speak of.
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0).startsWith(QStringLiteral("Writing to disc")), 30000);
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);
        QCOMPARE(f.status(0),
                 QStringLiteral("Operation cancelled by user. The file may now hold part of the image. To "
                                "write to it again, delete it or fill it with zeros."));
        QVERIFY(QFileInfo(target).size() > 0);

        // As the row says: the part left there is data, until the file is deleted.
        QVERIFY(testsupport::press(f.window->btn_Cancel)); // Advance: back to the list, read again
        // The list is read anew after the button is pressed, so the entry is waited for and not
        // compared at once.
        QTRY_COMPARE(f.recorderRow(0)->text(1), QStringLiteral("DVD-R"));
        QVERIFY(QFile::remove(target));
        // Deleting the file does not change the list by itself; the refresh has the drive looked
        // at again, and a missing file counts as an empty disc.
        QVERIFY(testsupport::press(f.window->btn_Refresh));
        QTRY_COMPARE(f.recorderRow(0)->text(1), QStringLiteral("Empty DVD-R"));
    }
};

// These tests press the buttons of the real window, so they need the full application and not the
// windowless one.
QUORVEL_TEST_MAIN(TestBurnTargets)
#include "test_burn_targets.moc"
