// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/SignatureProbe.h"

#include <blkid/blkid.h>

#include <memory>

namespace engine {

namespace {

// Asks libblkid whether a medium carries a known signature and sorts the answer into found, none
// or failed. The probe belongs to a unique_ptr with this deleter, so every return path frees it.
// valueOf copies a name into a QString because libblkid's own text does not outlive the probe.
struct ProbeFree {
    void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

QString valueOf(blkid_probe probe, const char* name)
{
    const char* value = nullptr;
    if (blkid_probe_lookup_value(probe, name, &value, nullptr) != 0 || !value)
        return {};
    return QString::fromUtf8(value);
}

} // namespace

Signature probeSignatures(int fd, std::int64_t size)
{
    std::unique_ptr<blkid_struct_probe, ProbeFree> owner(blkid_new_probe());
    blkid_probe probe = owner.get();
    if (!probe || blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(size)) != 0)
        return {Signature::Result::Failed, {}};
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_MAGIC | BLKID_SUBLKS_BADCSUM);
    blkid_probe_enable_partitions(probe, 1);
    blkid_probe_set_partitions_flags(probe, BLKID_PARTS_MAGIC);
    // blkid_do_probe, not the safe probe: the safe probe drops signatures that contradict each
    // other ("ambivalent"), and any one of them is data.
    switch (blkid_do_probe(probe)) {
    case 0: {
        QString name = valueOf(probe, "TYPE");
        // A partition table reports its kind as PTTYPE, not TYPE. If both are missing the name
        // stays empty, but the result is still Found.
        if (name.isEmpty())
            name = valueOf(probe, "PTTYPE");
        return {Signature::Result::Found, name};
    }
    case 1: return {Signature::Result::None, {}};
    // Errors come back as negative values and stay apart from 1, so a medium that could not be
    // probed is not reported as empty.
    default: return {Signature::Result::Failed, {}};
    }
}

} // namespace engine
