// SPDX-License-Identifier: GPL-2.0-or-later
#include "DriveConfig.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

namespace vdrive {

namespace {

// Turns the text of a drive description into DriveConfig records. readConfiguration walks the file
// line by line: a section header starts a new record with defaults, and a Key=Value line is looked
// up in the table from setters(), whose entry parses the value and stores it in the current
// record. An entry returns false for a value it cannot use, which ends the reading with a message
// naming the path and line. Checks that involve several keys wait until the whole file is read,
// because keys may come in any order.
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool toInt(const std::string& text, std::int64_t* value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    // The whole text must be consumed, so "12x" and the empty string are refused, as is a number
    // beyond 64 bits.
    return ec == std::errc() && ptr == end;
}

bool toDouble(const std::string& text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // For empty text strtod leaves end at the start, which is also start + size, so emptiness
    // needs its own test.
    return !text.empty() && end == text.c_str() + text.size();
}

bool toFamilies(const std::string& text, unsigned* families)
{
    *families = 0;
    std::size_t start = 0;
    // The <= gives a trailing comma one more, empty item: for "cd," start becomes 3, the size, the
    // item is empty and skipped, and start = 4 ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string item = trim(text.substr(start, comma - start));
        if (item == "cd")
            *families |= FamilyCd;
        else if (item == "dvd")
            *families |= FamilyDvd;
        else if (item == "bd")
            *families |= FamilyBd;
        else if (!item.empty())
            return false;
        start = comma + 1;
    }
    // A list that names no family, such as "" or ",", is refused.
    return *families != 0;
}

// Callers append "/" themselves, so a file in the root folder rightly yields "": "/a.conf" leads
// to "/sr0.disc".
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

using Setter = std::function<bool(DriveConfig&, const std::string&)>;

Setter flag(bool DriveConfig::*member)
{
    return [member](DriveConfig& d, const std::string& v) {
        if (v != "0" && v != "1")
            return false;
        d.*member = v == "1";
        return true;
    };
}

Setter text(std::string DriveConfig::*member)
{
    return [member](DriveConfig& d, const std::string& v) {
        d.*member = v;
        return true;
    };
}

Setter blocks(std::uint32_t DriveConfig::*member)
{
    return [member](DriveConfig& d, const std::string& v) {
        std::int64_t n = 0;
        // Parsing in 64 bits lets 3000000000 be refused here instead of wrapping in the narrower
        // field.
        if (!toInt(v, &n) || n < 0 || n > 0x7fffffff)
            return false;
        d.*member = static_cast<std::uint32_t>(n);
        return true;
    };
}

Setter blockOrNever(std::int64_t DriveConfig::*member)
{
    // -1 is the lowest value taken, as it stands for never. The field is written before the range
    // test, so a refused -2 stays in the record.
    return [member](DriveConfig& d, const std::string& v) { return toInt(v, &(d.*member)) && d.*member >= -1; };
}

Setter seconds(double DriveConfig::*member)
{
    // A NaN, which strtod accepts, fails the comparison and is refused.
    return [member](DriveConfig& d, const std::string& v) { return toDouble(v, &(d.*member)) && d.*member >= 0; };
}

const std::map<std::string, Setter>& setters()
{
    // Built once, on the first call. Keys match by exact case.
    static const std::map<std::string, Setter> table{
        {"Device", text(&DriveConfig::device)},
        {"Vendor", text(&DriveConfig::vendor)},
        {"Product", text(&DriveConfig::product)},
        {"Revision", text(&DriveConfig::revision)},
        {"Writes", [](DriveConfig& d, const std::string& v) { return toFamilies(v, &d.families); }},
        {"CanSimulate", flag(&DriveConfig::canSimulate)},
        {"Disc", [](DriveConfig& d, const std::string& v) { return mediumFromKey(v, &d.medium); }},
        {"State",
         [](DriveConfig& d, const std::string& v) {
             if (v == "blank")
                 d.status = DiscStatus::Blank;
             else if (v == "appendable")
                 d.status = DiscStatus::Appendable;
             else if (v == "closed")
                 d.status = DiscStatus::Closed;
             else
                 return false;
             return true;
         }},
        {"Formatted", flag(&DriveConfig::formatted)},
        {"Capacity", blocks(&DriveConfig::capacity)},
        {"Recorded", blocks(&DriveConfig::recorded)},
        {"Backing", text(&DriveConfig::backing)},
        {"Tray",
         [](DriveConfig& d, const std::string& v) {
             d.trayOpen = v == "open";
             return v == "open" || v == "closed";
         }},
        {"SpeedKBs", blocks(&DriveConfig::speedKBs)},
        {"ReadSpeedKBs", blocks(&DriveConfig::readSpeedKBs)},
        {"BufferKB", blocks(&DriveConfig::bufferKB)},
        {"NotReadySeconds", seconds(&DriveConfig::notReadySeconds)},
        {"MediumErrorAt", blockOrNever(&DriveConfig::mediumErrorAt)},
        {"ReadErrorAt", blockOrNever(&DriveConfig::readErrorAt)},
        {"CorruptReadAt", blockOrNever(&DriveConfig::corruptReadAt)},
        {"WriteProtect", flag(&DriveConfig::writeProtect)},
        {"VanishAfterBlock", blockOrNever(&DriveConfig::vanishAfterBlock)},
        {"StallAfterBlock", blockOrNever(&DriveConfig::stallAfterBlock)},
        {"StallSeconds", seconds(&DriveConfig::stallSeconds)},
        {"Busy", flag(&DriveConfig::busy)},
    };
    return table;
}

} // namespace

// When the file cannot be opened, out is untouched. On a later failure it holds the drives read so
// far, perhaps half filled, so use it only after true.
bool readConfiguration(const std::string& path, Configuration* out, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    out->path = path;
    out->drives.clear();
    DriveConfig* current = nullptr;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(lineNo) + ": ";
        if (line.front() == '[') {
            std::int64_t n = -1;
            // "[Drive0]" is the shortest header, 8 characters, and testing that first keeps the
            // substr in range. For "[Drive12]" size is 9, so substr(6, 2) gives "12".
            if (line.size() < 8 || line.compare(0, 6, "[Drive") != 0 || line.back() != ']' ||
                !toInt(line.substr(6, line.size() - 7), &n) || n < 0 || n > 31) {
                *error = where + "expected a section [Drive0] ... [Drive31]";
                return false;
            }
            out->drives.emplace_back();
            // Taken afresh for each section, since emplace_back may move the earlier records.
            current = &out->drives.back();
            current->number = static_cast<int>(n);
            current->device = "/dev/sr" + std::to_string(n);
            current->backing = folderOf(path) + "/sr" + std::to_string(n) + ".disc";
            continue;
        }
        // Splits at the first '=', so a value may itself contain one.
        const auto eq = line.find('=');
        if (!current || eq == std::string::npos) {
            *error = where + "expected Key=Value inside a [DriveN] section";
            return false;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const auto setter = setters().find(key);
        if (setter == setters().end() || !setter->second(*current, value)) {
            *error = where + "cannot use " + key + "=" + value;
            return false;
        }
        // The setter stored the path as written; a relative one is now rebased on the
        // configuration file's folder, so the working directory does not matter.
        if (key == "Backing" && !value.empty() && value[0] != '/')
            current->backing = folderOf(path) + "/" + value;
    }
    for (DriveConfig& d : out->drives) {
        // The upper limit, times 1024, is 1073741824 bytes, which still fits 32 bits.
        if (d.bufferKB == 0 || d.bufferKB > 1024 * 1024) {
            *error = path + ": [Drive" + std::to_string(d.number) + "] BufferKB must lie between 1 and 1048576";
            return false;
        }
        if (d.capacity == 0)
            d.capacity = factsOf(d.medium).capacity;
        // An empty drive is exempt, since Medium::None needs no matching family.
        if (!(familyOf(d.medium) & d.families) && d.medium != Medium::None) {
            *error = path + ": [Drive" + std::to_string(d.number) + "] cannot hold " + factsOf(d.medium).key;
            return false;
        }
    }
    return true;
}

} // namespace vdrive
