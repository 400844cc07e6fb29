// SPDX-License-Identifier: GPL-2.0-or-later
#include "Medium.h"

#include <array>

namespace vdrive {

namespace {

// Capacities of common discs: 80-minute CD, single-layer DVD, 25 GB BD.
constexpr std::array<MediumFacts, 11> kMedia{{
    {Medium::None, "none", 0x00, 0, false, false, false, false},
    {Medium::CdR, "cd-r", 0x09, 359849, true, true, false, true},
    {Medium::CdRw, "cd-rw", 0x0A, 359849, true, true, true, true},
    {Medium::DvdR, "dvd-r", 0x11, 2298496, false, true, false, true},
    {Medium::DvdRwSequential, "dvd-rw", 0x14, 2298496, false, true, true, true},
    {Medium::DvdRwOverwrite, "dvd-rw-overwrite", 0x13, 2298496, false, false, true, false},
    {Medium::DvdPlusR, "dvd+r", 0x1B, 2295104, false, true, false, false},
    {Medium::DvdPlusRw, "dvd+rw", 0x1A, 2295104, false, false, true, false},
    {Medium::DvdRam, "dvd-ram", 0x12, 2236704, false, false, true, false},
    {Medium::BdR, "bd-r", 0x41, 12219392, false, true, false, false},
    {Medium::BdRe, "bd-re", 0x43, 11826176, false, false, true, false},
}};

} // namespace

// Scans the table for the medium's row. An unlisted value falls back to the first row, so None
// must stay first: callers then see profile 0 and capacity 0 rather than a null.
const MediumFacts& factsOf(Medium medium)
{
    for (const MediumFacts& f : kMedia)
        if (f.medium == medium)
            return f;
    return kMedia[0];
}

// The match is exact and case-sensitive: "bd-r" gives BdR, "BD-R" gives false. On false, *medium
// keeps its old value.
bool mediumFromKey(const std::string& key, Medium* medium)
{
    for (const MediumFacts& f : kMedia)
        if (key == f.key) {
            *medium = f.medium;
            return true;
        }
    return false;
}

// The CD test must come first, since CD profiles 0x09 and 0x0A would otherwise fall through to the
// DVD case. For example 0x1B gives FamilyDvd, 0x41 gives FamilyBd, and None with profile 0 gives
// 0.
unsigned familyOf(Medium medium)
{
    const MediumFacts& f = factsOf(medium);
    if (f.cd)
        return FamilyCd;
    if (f.profile >= 0x40)
        return FamilyBd;
    return f.profile ? unsigned(FamilyDvd) : 0u;
}

} // namespace vdrive
