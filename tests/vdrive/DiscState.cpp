// SPDX-License-Identifier: GPL-2.0-or-later
#include "DiscState.h"

#include "RealCalls.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace vdrive {

// The pointer leads into tracks, so it goes stale when a track is added.
Track* DiscState::openTrack()
{
    return !tracks.empty() && !tracks.back().closed ? &tracks.back() : nullptr;
}

const Track* DiscState::openTrack() const
{
    return !tracks.empty() && !tracks.back().closed ? &tracks.back() : nullptr;
}

// A reservation counts in full even when partly written: a last track at 100 with 20 blocks
// written and 50 reserved ends at 150, and with nothing reserved at 120.
std::uint32_t DiscState::recordedEnd() const
{
    if (tracks.empty())
        return 0;
    const Track& last = tracks.back();
    return last.start + std::max(last.size, last.reserved);
}

// An open track goes on where its written blocks end, inside any reservation. Behind a closed CD
// track that ends at 1000, the answer is 1000 while its session is open and 12400 once that
// session is closed.
std::uint32_t DiscState::nextWritable() const
{
    if (const Track* open = openTrack())
        return open->start + open->size;
    if (tracks.empty())
        return 0;
    // A CD session after a closed one begins behind the lead-out and the next lead-in.
    const bool newSession = tracks.back().session <= closedSessions;
    return recordedEnd() + (newSession && facts().cd ? 11400 : 0);
}

std::uint32_t DiscState::freeBlocks() const
{
    if (finalized)
        return 0;
    const std::uint32_t next = nextWritable();
    // The gap between CD sessions can put next beyond capacity, where the unsigned subtraction
    // would wrap to a huge number.
    return next >= capacity ? 0 : capacity - next;
}

int DiscState::sessionCount() const
{
    return closedSessions + (finalized ? 0 : 1);
}

bool DiscState::sessionOpen() const
{
    return !tracks.empty() && tracks.back().session > closedSessions;
}

// Track numbers count from 1. With one closed session of one track, an unfinalized disc looks for
// session 2, finds no track and answers 2, one past the last; a finalized one answers 1.
std::uint32_t DiscState::firstTrackOfLastSession() const
{
    const int session = sessionCount();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].session == session)
            return static_cast<std::uint32_t>(i + 1);
    return static_cast<std::uint32_t>(tracks.size() + 1);
}

DiscState initialState(const DriveConfig& config)
{
    DiscState s;
    s.medium = config.medium;
    s.formatted = config.formatted;
    s.capacity = config.capacity;
    s.trayOpen = config.trayOpen;
    if (s.facts().sequential && config.status != DiscStatus::Blank) {
        // Track's default session of 1 matches closedSessions = 1 below, so sessionOpen() is false
        // and nextWritable() treats what follows as a new session.
        Track t;
        t.size = std::min(config.recorded, s.capacity);
        t.closed = true;
        s.tracks.push_back(t);
        s.closedSessions = 1;
        s.finalized = config.status == DiscStatus::Closed;
    }
    return s;
}

namespace {

std::string serialise(const DiscState& s)
{
    std::ostringstream out;
    out << "medium=" << s.facts().key << "\nformatted=" << s.formatted << "\ncapacity=" << s.capacity
        << "\nclosedSessions=" << s.closedSessions << "\nfinalized=" << s.finalized << "\ntrayOpen=" << s.trayOpen
        << "\nlocked=" << s.locked << "\nchanges=" << s.changes << "\n";
    // parse() reads these five fields back by position, so the order here and there has to change
    // together.
    for (const Track& t : s.tracks)
        out << "track=" << t.start << ' ' << t.size << ' ' << t.reserved << ' ' << t.session << ' ' << t.closed << "\n";
    return out.str();
}

bool parse(const std::string& text, DiscState* s)
{
    // Filled aside and copied at the end, so a bad line leaves *s untouched. Unknown keys are
    // skipped and absent ones keep their defaults.
    DiscState result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        std::istringstream value(line.substr(eq + 1));
        if (key == "medium") {
            std::string name;
            value >> name;
            if (!mediumFromKey(name, &result.medium))
                return false;
        } else if (key == "formatted") {
            value >> result.formatted;
        } else if (key == "capacity") {
            value >> result.capacity;
        } else if (key == "closedSessions") {
            value >> result.closedSessions;
        } else if (key == "finalized") {
            value >> result.finalized;
        } else if (key == "trayOpen") {
            value >> result.trayOpen;
        } else if (key == "locked") {
            value >> result.locked;
        } else if (key == "changes") {
            value >> result.changes;
        } else if (key == "track") {
            Track t;
            value >> t.start >> t.size >> t.reserved >> t.session >> t.closed;
            result.tracks.push_back(t);
        }
        // Tests fail() and not eof(): reading the last number of a line reaches its end, which is
        // normal, while a track with four numbers fails.
        if (value.fail())
            return false;
    }
    *s = result;
    return true;
}

// The state file open and flocked for the life of the object.
class LockedFile {
public:
    LockedFile(const std::string& path, int flags, int lockKind)
    {
        m_fd = real::open(path.c_str(), flags | O_CLOEXEC, 0644);
        // Without LOCK_NB this waits for the other holder. If the lock fails the file is closed
        // again, so fd() < 0 tells callers of both failures.
        if (m_fd >= 0 && ::flock(m_fd, lockKind) != 0) {
            real::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockedFile()
    {
        if (m_fd >= 0)
            real::close(m_fd); // drops the flock
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

bool loadState(const std::string& path, DiscState* state)
{
    LockedFile file(path, O_RDONLY, LOCK_SH);
    if (file.fd() < 0)
        return false;
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(file.fd(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 || !parse(text, state)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool saveState(const std::string& path, const DiscState& state)
{
    // O_TRUNC is left out because it would empty the file at open, before the lock is held, under
    // a reader that still has its shared lock. ftruncate() below runs with the lock held.
    LockedFile file(path, O_RDWR | O_CREAT, LOCK_EX);
    if (file.fd() < 0)
        return false;
    const std::string text = serialise(state);
    return ::ftruncate(file.fd(), 0) == 0 &&
        ::pwrite(file.fd(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

} // namespace vdrive
