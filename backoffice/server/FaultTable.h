#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// Misbehaviour the server can be told to show on one path, so that the
// workstation's handling of a slow, broken or unreachable back office can be
// tested against a real server. Nothing is set unless asked for.
enum class FaultKind {
    Delay,       // answer normally, but only after delay_ms
    Status500,   // HTTP 500 with an error page
    Redirect302, // 302 to the login page, as for an expired session
    Garbage,     // HTTP 200 with bytes that are no answer of the protocol
    Refuse,      // close the connection without any answer
    Slow,        // answer normally, sent in 100 pieces spread over delay_ms (a slow line)
    Truncate,    // answer normally but only the first `bytes` of the body, as if whole
    // The normal answer spoiled so that it still looks like one (HostileAnswers.h).
    MalformedJson,
    WrongTypes,
    HugeValues,
    UnknownNames,
    SqlNames,
    DuplicateMarkers,
    MissingMarkers,
};

struct Fault
{
    FaultKind kind = FaultKind::Delay;
    int delay_ms = 0;
    int bytes = 0; // Truncate: how much of the body is kept
    int remaining = -1; // requests still to affect; -1 = until cleared
};

std::optional<FaultKind> fault_kind_from_name(const QString& name);
QString fault_kind_name(FaultKind kind);
// The kind names joined by "|", for the admin's error text.
QString fault_kind_names();

// One answer that came out other than the path would have answered.
struct ServedFault
{
    QString path;
    FaultKind kind;
};

class FaultTable
{
public:
    // `path` may carry a query ("/login.php?do=logout"); only the path counts.
    void set(const QString& path, const Fault& fault);
    void clear(const QString& path);
    void clear_all();
    // The fault for a request on `path`, counting it against `remaining`.
    std::optional<Fault> take(const QString& path);

    static QString path_only(const QString& path_or_target);

    // The answers a fault changed, oldest first, since start or the last
    // clear_all; a fault that found nothing to spoil is not among them.
    void record_served(const QString& path, FaultKind kind);
    QList<ServedFault> served();

private:
    std::mutex mutex_;
    QHash<QString, Fault> faults_;
    QList<ServedFault> served_;
};
