#pragma once
// A power cut for SQLite: a file system layer, registered as the process's
// default, over the real one. It passes every call through and remembers
// what each database, write-ahead log and journal looked like at its last
// sync. At a cut the "machine stops": every later write, sync, truncation or
// deletion fails. Once every connection is closed, restore() puts each file
// back as the disk would hold it after the power came back: what was synced
// stays, what was not is gone, and the last write not yet synced is torn
// (a random choice of its 512-byte sectors reached the disk).
#include <QString>
#include <QtGlobal>

class QRandomGenerator;

namespace power_cut {

// Registers the layer as the default of this process (once).
void install();

// Everything on the files now counts as on the disk.
void forget_unsynced();

// The write, sync and truncate calls on the tracked files so far.
qint64 operations();
// The cut comes at operation number `at` (as operations() counts); 0 disarms.
void arm(qint64 at);
// Cuts now, whatever was armed.
void cut_now();
bool is_cut();
// Files of the layer still open (all must be closed before restore()).
int open_files();
// Puts the files back as after the cut, tearing the last unsynced write
// when `tear`; the machine runs again. False (with why) when files are open.
bool restore(QRandomGenerator& random, bool tear, QString* why);

} // namespace power_cut
