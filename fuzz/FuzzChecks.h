// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the fuzz targets check on one input. Each returns an empty text when every property
// holds, else what broke. The fuzz targets stop on a broken one; test_fuzz_inputs runs the same
// checks on the seed corpora and on every input a fuzz run ever broke (fuzz/regressions/).

#include <QByteArray>
#include <QString>

namespace fuzzchecks {

// The INI reader: any bytes parse; every lookup finds the first entry of its key; values are
// capped.
QString checkIniFile(const QByteArray& bytes);

// The settings reader and writer: writing the four keys into any file keeps every other byte,
// reads back as written, and switching the values back and forth gives the same bytes again.
QString checkSettingsFile(const QByteArray& bytes);

// The simulation file: any bytes are accepted or refused with a reason naming a line; an
// accepted file makes an engine whose recorders answer every question.
QString checkSimFile(const QByteArray& bytes);

} // namespace fuzzchecks
