// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The commands of the recorder helper, each on one drive (or, for the scan, on all of them).
// Each returns the helper's exit status.

#include <QStringList>

namespace recorder {

int scan(const QStringList& arguments);
int look(const QStringList& arguments);
int tray(const QStringList& arguments);
int write(const QStringList& arguments);
// WatchCommand.cpp: needs no libburn.
int watch(const QStringList& arguments);

} // namespace recorder
