#pragma once

#include <QString>

// The log files grow for as long as a till runs: before a line is appended to
// a file of `max_bytes` or more, it becomes "<name>.1" (the older "<name>.1"
// becoming "<name>.2", and so on up to `kept_old`, the oldest dropped), so a
// log never fills the disk and the latest lines are always kept.
void rotate_log_if_full(const QString& path, qint64 max_bytes, int kept_old);

// The bound of the program's own logs.
constexpr qint64 kLogFileMaxBytes = 4 * 1024 * 1024;
constexpr int kLogFilesKept = 3;
