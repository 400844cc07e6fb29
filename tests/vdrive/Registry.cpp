// SPDX-License-Identifier: GPL-2.0-or-later
#include "Registry.h"

#include "VirtualDrives.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vdrive {

// Keeps the recorders of the configuration in use and answers which drive stands behind a device
// path or an open descriptor. A whole Registry is built first and then published through one
// atomic pointer, so a lookup sees a complete set of drives or none. Descriptors map to drives in
// a separate atomic table, which neither a new configuration nor stopping clears. The query
// functions at the end find a drive by its configured device name and pass the request on to it.
struct Registry {
    Configuration config;
    std::vector<std::unique_ptr<Drive>> drives;
};

namespace {

// Descriptors 0 to 65535 fit in the table; for others, remembering does nothing and lookups give
// nullptr.
constexpr int kMaxDescriptors = 1 << 16;
std::atomic<Registry*> g_registry{nullptr};
std::array<std::atomic<Drive*>, kMaxDescriptors> g_descriptors{};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The names under which libburn looks for optical drives.
bool isOpticalNodeName(const char* path)
{
    return startsWith(path, "/dev/sr") || startsWith(path, "/dev/scd") || startsWith(path, "/dev/sg") ||
        startsWith(path, "/dev/hd") || startsWith(path, "/dev/cdrom") || startsWith(path, "/dev/dvd");
}

Drive* find(const std::string& device)
{
    Registry* r = g_registry.load();
    if (!r)
        return nullptr;
    // The names are compared exactly, and the first of two drives with the same device wins.
    for (auto& d : r->drives)
        if (d->config().device == device)
            return d.get();
    return nullptr;
}

// QUORVEL_VDRIVES puts a configuration in use as the program starts.
__attribute__((constructor)) void useConfigurationOfEnvironment()
{
    const char* path = std::getenv("QUORVEL_VDRIVES");
    std::string error;
    if (path && *path && !use(path, false, &error))
        std::fprintf(stderr, "virtual recorders: %s\n", error.c_str());
}

} // namespace

bool active()
{
    return g_registry.load() != nullptr;
}

Drive* driveAtPath(const char* path, bool* hidden)
{
    *hidden = false;
    Registry* r = g_registry.load();
    if (!r || !path)
        return nullptr;
    // A configured device whose node is absent at the moment is reported as hidden. With only
    // /dev/sr0 configured, /dev/sr1 is hidden too, while /dev/null gives nullptr with hidden
    // false.
    for (auto& d : r->drives)
        if (d->config().device == path)
            return d->nodeExists() ? d.get() : (*hidden = true, nullptr);
    *hidden = isOpticalNodeName(path) || std::strcmp(path, "/proc/sys/dev/cdrom/info") == 0;
    return nullptr;
}

Drive* driveOfDescriptor(int fd)
{
    return fd >= 0 && fd < kMaxDescriptors ? g_descriptors[static_cast<std::size_t>(fd)].load() : nullptr;
}

void rememberDescriptor(int fd, Drive* drive)
{
    if (fd >= 0 && fd < kMaxDescriptors)
        g_descriptors[static_cast<std::size_t>(fd)].store(drive);
}

Drive* forgetDescriptor(int fd)
{
    // The exchange reads and clears in one step, so of two threads forgetting the same descriptor
    // only one receives the drive.
    return fd >= 0 && fd < kMaxDescriptors ? g_descriptors[static_cast<std::size_t>(fd)].exchange(nullptr) : nullptr;
}

bool use(const std::string& configPath, bool fresh, std::string* error)
{
    auto registry = std::make_unique<Registry>();
    // A failure returns before anything is published, so the configuration in use stays as it was.
    if (!readConfiguration(configPath, &registry->config, error))
        return false;
    for (const DriveConfig& c : registry->config.drives)
        registry->drives.push_back(std::make_unique<Drive>(c, fresh));
    // The one before stays allocated: descriptors of it may still be open.
    g_registry.store(registry.release());
    return true;
}

void stop()
{
    // Only the pointer is cleared: the drives stay allocated and driveOfDescriptor still finds
    // those with open descriptors.
    g_registry.store(nullptr);
}

std::optional<DiscState> discOf(const std::string& device)
{
    Drive* d = find(device);
    if (!d)
        return std::nullopt;
    DiscState stored;
    // Without a loadable state file, the answer is what this process's own drive object holds.
    if (loadState(d->config().backing + ".state", &stored))
        return stored;
    return d->disc();
}

bool changeDisc(const std::string& device, Medium medium, DiscStatus status)
{
    Drive* d = find(device);
    return d && d->changeDisc(medium, status);
}

std::optional<WriteFigures> figuresOf(const std::string& device)
{
    Drive* d = find(device);
    return d ? std::optional<WriteFigures>(d->figures()) : std::nullopt;
}

int openDescriptorsOf(const std::string& device)
{
    Drive* d = find(device);
    return d ? d->openDescriptors() : 0;
}

} // namespace vdrive
