// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The discs a virtual recorder can hold and what each of them is to libburn: its MMC profile,
// its default size, how it is written.

#include <cstdint>
#include <string>

namespace vdrive {

enum class Medium { None, CdR, CdRw, DvdR, DvdRwSequential, DvdRwOverwrite, DvdPlusR, DvdPlusRw, DvdRam, BdR, BdRe };

struct MediumFacts {
    Medium medium;
    const char* key;        // the name in the configuration file
    int profile;            // MMC profile number (0: no disc)
    std::uint32_t capacity; // default size in 2048-byte blocks
    bool cd;
    bool sequential;  // written once, track after track (else overwriteable)
    bool erasable;    // READ DISC INFORMATION's erasable bit
    bool canSimulate; // test write through MODE SELECT page 05 (CD and the DVD-R family)
};

const MediumFacts& factsOf(Medium medium);
// False for an unknown name.
bool mediumFromKey(const std::string& key, Medium* medium);

// The recorder families (CD, DVD, BD) that write a medium.
enum Family : unsigned { FamilyCd = 1, FamilyDvd = 2, FamilyBd = 4 };
unsigned familyOf(Medium medium);

} // namespace vdrive
