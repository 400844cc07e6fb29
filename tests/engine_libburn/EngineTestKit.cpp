// SPDX-License-Identifier: GPL-2.0-or-later
#include "EngineTestKit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kit {

// The first element of `command` names the program, which execvp looks up in PATH, so the list
// must not be empty. The result is -1 when the fork fails or a signal ends the child, and 127 when
// the program cannot be executed; the callers here only ask whether it is 0.
int runProgram(const QStringList& command)
{
    // A plain fork and exec: QProcess starts its child in a way ThreadSanitizer mistakes for a
    // fork of this process that then goes on, and it stops the test.
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(a.toLocal8Bit());
    // These pointers lead into the byte arrays of `args`, which must stay unchanged until the
    // exec. Both lists are built before the fork because other threads may hold the allocator's
    // lock at that moment, and the child must not allocate then.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    // Only stdout is silenced, so a tool's complaints on stderr still show in the test output.
    // _exit skips the exit handlers and buffered output the child inherited from this process.
    if (child == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            ::dup2(devnull, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry `status` would still be 0, and a running
    // child would pass for a successful one.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The payload goes into a folder "<name>.content" beside the image, which xorriso packs and which
// is removed only once the image is made. The image is larger than `payloadBytes`, since it also
// holds the file system's own structures.
QString makeIso(const QString& folder, const QString& name, qint64 payloadBytes)
{
    QDir dir(folder);
    const QString content = dir.filePath(name + QStringLiteral(".content"));
    dir.mkpath(content);
    QFile payload(QDir(content).filePath(QStringLiteral("payload.bin")));
    if (!payload.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // Each round draws fresh random bytes, so the payload does not repeat from one MiB to the
    // next. For 1500000 bytes the first round writes 1048576 and the second the remaining 451424;
    // `left` is then negative and the loop ends.
    for (qint64 left = payloadBytes; left > 0; left -= chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        payload.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    }
    payload.close();
    const QString iso = dir.filePath(name);
    if (runProgram({QStringLiteral("xorriso"), QStringLiteral("-as"), QStringLiteral("mkisofs"),
                    QStringLiteral("-quiet"), QStringLiteral("-o"), iso, content}) != 0)
        return {};
    QDir(content).removeRecursively();
    return iso;
}

// Opening for writing empties an existing file first, so no old bytes survive; resize then sets
// the length without writing data. The folder must already exist.
QString makeSparseFile(const QString& folder, const QString& name, qint64 bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes))
        return {};
    return path;
}

const std::vector<SignatureCase>& signatureCases()
{
    auto c = [](const char* kind, const char* found, int mib = 4, bool filesOnly = false) {
        return SignatureCase{QString::fromLatin1(kind), QString::fromLatin1(found), mib, filesOnly};
    };
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Rows without a third value use 4 MiB. Different kinds may share a name, as "gpt" and
    // "gpt-backup" do, so `kind` and not `found` tells the cases apart.
    static const std::vector<SignatureCase> cases{
        c("ext4", "ext4"),
        c("xfs", "xfs", 300),
        c("btrfs", "btrfs", 112),
        c("reiserfs", "reiserfs", 34),
        c("vfat", "vfat"),
        c("exfat", "exfat"),
        c("ntfs", "ntfs"),
        c("udf", "udf"),
        c("iso9660", "iso9660"),
        c("squashfs", "squashfs"),
        c("swap", "swap"),
        c("luks2", "crypto_LUKS", 18),
        c("lvm2", "LVM2_member"),
        c("md1.0", "linux_raid_member"),
        c("md1.2", "linux_raid_member"),
        c("mbr", "dos"),
        c("gpt", "gpt"),
        c("gpt-backup", "gpt"),
        c("middle", "", 4, true),
        c("last-block", "", 4, true),
    };
    return cases;
}

bool makeSignature(const QString& kind, const QString& file, int mib)
{
    return runProgram({QStringLiteral(QUORVEL_SIGNATURE_SCRIPT), kind, file, QString::number(mib)}) == 0;
}

// The size is hashed first, so files that differ only in the length of a trailing hole get
// different digests. A file that cannot be opened yields "missing", which no hex digest can equal,
// though two such files compare as equal.
QByteArray sparseDigest(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    struct stat st {};
    ::fstat(fd, &st);
    hash.addData(QByteArray::number(qint64(st.st_size)));
    // Aligned chunks, those of zeros left out: the digest is the bytes', whatever the file's layout.
    constexpr off_t chunk = 1024 * 1024;
    std::vector<char> buffer(chunk);
    off_t at = 0;
    while (at < st.st_size) {
        // SEEK_DATA fails when only a hole is left before the end of the file, which is the normal
        // way out for a file with a sparse tail.
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        // The start is rounded down to the 1 MiB grid, so the chunk borders do not depend on where
        // an extent begins. Data from 1.5 to 3.25 MiB is read as the chunks at 1, 2 and 3 MiB.
        for (off_t p = data / chunk * chunk; p < hole; p += chunk) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), p);
            if (n <= 0)
                break;
            // Hashing the offset with the bytes makes moved data change the digest. Skipping zero
            // chunks lets zeros that were written out count the same as a hole.
            if (std::any_of(buffer.begin(), buffer.begin() + n, [](char b) { return b != 0; }))
                hash.addData(QByteArray::number(qint64(p)) + QByteArray(buffer.data(), n));
        }
        // Goes on at the next grid line, because the last chunk was read whole, past the hole's
        // start. With a hole at 3.25 MiB the search resumes at 4 MiB; resuming at 3.25 could hash
        // the chunk at 3 MiB twice if it held another extent.
        at = std::max(hole, (hole + chunk - 1) / chunk * chunk);
    }
    ::close(fd);
    return hash.result().toHex();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The result is null when the engine cannot be created, and `reason` is overwritten in either
// case. The scan is done here, before the caller gets the engine.
std::unique_ptr<engine::IDVDEngineX> pseudoEngine(const QStringList& paths, QString* reason, bool readAhead)
{
    engine::LibburnEngineOptions options;
    options.scanOpticalDrives = false;
    options.fifoForPseudoRecorders = readAhead;
    options.fifoBytes = 1024 * 1024;
    QString why;
    auto e = engine::createLibburnEngine(paths, options, &why);
    if (reason)
        *reason = why;
    if (e)
        e->ScanDevices(engine::WordFalse);
    return e;
}

// The single definition of a finished write, shared by the sink's waits and its end count.
bool isEnd(std::int32_t status)
{
    return status == engine::WriteStatusCompleted || status == engine::WriteStatusCancelled ||
        status == engine::WriteStatusFailed;
}

// The order is hook, delay, record: a waiter woken by an event knows that the hook for it has
// already returned. A cancel reaches the engine through `bCancel`, which the hook sets by
// reference.
void RecordingSink::OnWriteStatus(const engine::WriteStatusArgs& args, engine::WordBool& bCancel)
{
    std::function<void(const engine::WriteStatusArgs&, engine::WordBool&)> hook;
    {
        // The hook is copied under the lock and called without it, so it may use the sink's own
        // methods, which take the same non-recursive mutex. The copy also keeps it alive if
        // setOnStatus replaces it meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_onStatus;
    }
    if (hook)
        hook(args, bCancel);
    if (m_delay.count() > 0)
        std::this_thread::sleep_for(m_delay);
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordedEvent e;
    e.args = args;
    e.thread = std::this_thread::get_id();
    m_events.push_back(e);
    m_changed.notify_all();
}

void RecordingSink::OnWriteError(std::int32_t lImageID, const std::shared_ptr<engine::IWriteErrorX>& objError)
{
    if (m_delay.count() > 0)
        std::this_thread::sleep_for(m_delay);
    RecordedEvent e;
    e.isError = true;
    e.args.lImageID = lImageID;
    e.errorType = objError->get_ErrorType();
    // A nonzero type takes the text from the inner error, which must then exist; type 0 takes the
    // error's own. All of this is read before the lock, so no call into the error object happens
    // while the mutex is held.
    e.errorText = e.errorType != 0 ? objError->get_InnerError()->get_Description() : objError->get_Description();
    e.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(e);
    m_changed.notify_all();
}

// An empty function removes the hook. A status call that has already copied the old hook may still
// run it after this returns.
void RecordingSink::setOnStatus(std::function<void(const engine::WriteStatusArgs&, engine::WordBool&)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onStatus = std::move(hook);
}

// The search covers every event since the sink was made, so an end recorded before the call counts
// at once. Reusing an image ID on the same sink would therefore find the earlier write's end.
int RecordingSink::waitForEnd(std::int32_t id, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    int status = -1;
    m_changed.wait_for(lock, timeout, [&] {
        for (const RecordedEvent& e : m_events)
            if (!e.isError && e.args.lImageID == id && isEnd(e.args.status)) {
                status = e.args.status;
                return true;
            }
        return false;
    });
    return status;
}

// An end status also ends the wait with true, so a write that fails early does not use up the
// timeout. True thus does not prove that `status` came; look in events() for that.
bool RecordingSink::waitForStatus(std::int32_t id, std::int32_t status, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        for (const RecordedEvent& e : m_events)
            if (!e.isError && e.args.lImageID == id && (e.args.status == status || isEnd(e.args.status)))
                return true;
        return false;
    });
}

// Copies status and error events together, in the order they were recorded.
std::vector<RecordedEvent> RecordingSink::events(std::int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : m_events)
        if (e.args.lImageID == id)
            out.push_back(e);
    return out;
}

std::vector<RecordedEvent> RecordingSink::all() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// With several errors for one ID the last one wins; without any the text is empty.
QString RecordingSink::errorText(std::int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString text;
    for (const RecordedEvent& e : m_events)
        if (e.isError && e.args.lImageID == id)
            text = e.errorText;
    return text;
}

int RecordingSink::endCount(std::int32_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const RecordedEvent& e : m_events)
        if (!e.isError && e.args.lImageID == id && isEnd(e.args.status))
            ++n;
    return n;
}

// The settings go into the job before WriteImage starts it. `id` is the key by which RecordingSink
// finds this write's events. The device is reserved here and not released.
void startWrite(const std::shared_ptr<engine::IDataImageX>& job, const std::shared_ptr<engine::IDeviceX>& device,
                const QString& image, std::int32_t id, bool testWrite)
{
    device->ReserveDevice();
    job->put_TestWrite(engine::toWordBool(testWrite));
    job->put_Finalize(engine::WordTrue);
    job->put_BufferUnderrunProtection(engine::WordTrue);
    job->put_ImageID(id);
    job->put_WriteMode(5);
    job->WriteImage(image, device);
}

namespace {

// Another test running at the same time has virtual drives of the same names (/dev/sr0 ...): only
// this process's own helpers are its to find.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "PID (COMMAND) STATE PPID ...": the command may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    // Counting from the last parenthesis keeps the command out of the split: "812 (a b) c) S 790
    // 1" leaves "S 790 1", so field 1 is the parent, 790.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : -1;
}

} // namespace

// Searches the command lines in /proc and returns the first match. A path such as /tmp/a.img is
// looked for as "stdio:/tmp/a.img", while a /dev/sr drive is taken as it stands.
pid_t helperWritingTo(const QString& target)
{
    const QByteArray address =
        (target.startsWith(QLatin1String("/dev/sr")) ? QByteArray() : QByteArray("stdio:")) + target.toLocal8Bit();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // A process may end between the listing and this open, so a failure only skips the entry.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        // The program name is matched as a part, since a folder may precede it; "write" and the
        // address must each equal a whole argument. Only direct children of this process qualify.
        if (!args.isEmpty() && args[0].contains("quorvel-recorder") && args.contains("write") &&
            args.contains(address) && parentOf(pid) == ::getpid())
            return pid;
    }
    return -1;
}

SmallFileSystem::SmallFileSystem(const QString& folder, qint64 bytes) : m_folder(folder.toLocal8Bit())
{
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH takes the mount out of the tree even while files on it are still open, where a
    // plain unmount would fail as busy.
    if (m_mounted)
        ::umount2(m_folder.constData(), MNT_DETACH);
}

bool SmallFileSystem::fillUp()
{
    // A writer may add pages between the look and the remount, which then refuses a size below
    // what is used: look again and retry.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct statvfs fs {};
        if (::statvfs(m_folder.constData(), &fs) != 0)
            return false;
        // With 2560 blocks of 4096 bytes and 2048 of them free, 2097152 bytes are in use and the
        // new size is 2101248, which leaves 4096 bytes of room.
        const qint64 used = qint64(fs.f_blocks - fs.f_bfree) * qint64(fs.f_frsize);
        const QByteArray options = "size=" + QByteArray::number(used + 4096);
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT, options.constData()) == 0)
            return true;
    }
    return false;
}

WithoutPermissionOverride::WithoutPermissionOverride()
{
    if (::geteuid() != 0)
        return;
    // Version 3 splits the 64 capability bits over two elements, the low 32 in data[0], and pid 0
    // means the calling thread. Since these sets belong to a thread, the object must be destroyed
    // on the thread that made it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    m_saved[0] = data[0].effective;
    m_saved[1] = data[1].effective;
    // Only the effective set shrinks. The permitted set keeps these bits, which is what allows the
    // destructor to raise them again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    m_dropped = ::syscall(SYS_capset, &header, data) == 0;
}

WithoutPermissionOverride::~WithoutPermissionOverride()
{
    if (!m_dropped)
        return;
    // The current sets are read again so that only the effective part is put back and the others
    // stay as they are.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ::syscall(SYS_capget, &header, data);
    data[0].effective = m_saved[0];
    data[1].effective = m_saved[1];
    ::syscall(SYS_capset, &header, data);
}

// Asking for a free number reserves nothing, so each attempt asks anew and the attach decides.
// After a failure m_path may still name the last device tried; path() counts only when ok() is
// true.
LoopDevice::LoopDevice(const QString& backing)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(backing.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    // Another program may take the free device between the question and the attach.
    for (int attempt = 0; control >= 0 && file >= 0 && m_fd < 0 && attempt < 20; ++attempt) {
        const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0)
            break;
        m_path = QStringLiteral("/dev/loop%1").arg(n);
        const QByteArray node = m_path.toLocal8Bit();
        ::mknod(node.constData(), S_IFBLK | 0600, makedev(7, unsigned(n))); // a container may lack the node
        const int fd = ::open(node.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && ::ioctl(fd, LOOP_SET_FD, file) == 0)
            m_fd = fd;
        else if (fd >= 0)
            ::close(fd);
    }
    // The backing file can be closed at once, because an attached loop device holds its own
    // reference to it. m_fd stays open, as the destructor needs it to detach.
    if (file >= 0)
        ::close(file);
    if (control >= 0)
        ::close(control);
}

LoopDevice::~LoopDevice()
{
    if (m_fd < 0)
        return;
    ::ioctl(m_fd, LOOP_CLR_FD, 0);
    ::close(m_fd);
}

} // namespace kit
