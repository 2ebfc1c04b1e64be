/*
 * Registers the test-control routes under /__admin/, each with Admin access, so dispatch only runs
 * them for loopback callers. The fault route checks the path and kind, reads only the numbers that
 * kind uses, and stores the result for the path through the shared FaultTable. The served and
 * clear routes read and empty that same table, which dispatch fills as faults change answers. The
 * request routes return or empty the RequestLog that dispatch appends to.
 */
#include "AdminEndpoints.h"

#include "FaultTable.h"
#include "Http.h"
#include "RequestLog.h"

#include <QJsonArray>
#include <QJsonObject>

void AdminEndpoints::add_to(Router& router)
{
    // path, kind (fault_kind_names()), ms (delay; for slow, the time the
    // whole answer takes), bytes (truncate), times (optional: affect only
    // the next N requests).
    router.add(QStringLiteral("/__admin/fault"), Access::Admin, [this](const Call& call) {
        const QString path = call.field(QStringLiteral("path"));
        const std::optional<FaultKind> kind = fault_kind_from_name(call.field(QStringLiteral("kind")));
        // A path without a leading "/" or an unknown kind name gets a 400 that lists every
        // accepted kind name.
        if (!path.startsWith(QLatin1Char('/')) || !kind)
            return Answer::error(400, QStringLiteral("expected path=/... and kind=") + fault_kind_names());
        Fault fault;
        fault.kind = *kind;
        bool ok = true;
        // ms is read only for delay and slow, and ms=0 is accepted. A missing or non-numeric ms
        // fails toInt and gets a 400.
        if (fault.kind == FaultKind::Delay || fault.kind == FaultKind::Slow) {
            fault.delay_ms = call.field(QStringLiteral("ms")).toInt(&ok);
            if (!ok || fault.delay_ms < 0)
                return Answer::error(400, QStringLiteral("delay and slow need ms=<milliseconds>"));
        }
        if (fault.kind == FaultKind::Truncate) {
            fault.bytes = call.field(QStringLiteral("bytes")).toInt(&ok);
            if (!ok || fault.bytes < 0)
                return Answer::error(400, QStringLiteral("truncate needs bytes=<count>"));
        }
        // The field's presence is what counts: without it, remaining keeps Fault's default.
        // times=0 or times=-1 is refused rather than read as having no limit.
        if (has_field(call.fields, QStringLiteral("times"))) {
            fault.remaining = call.field(QStringLiteral("times")).toInt(&ok);
            if (!ok || fault.remaining <= 0)
                return Answer::error(400, QStringLiteral("times must be a positive number"));
        }
        faults_.set(path, fault);
        return Answer::text(QStringLiteral("ok"));
    });

    // The answers the faults changed since start or the last clear of every fault.
    router.add(QStringLiteral("/__admin/served"), Access::Admin, [this](const Call&) {
        QJsonArray served;
        for (const ServedFault& s : faults_.served())
            served.append(QJsonObject{{QStringLiteral("path"), s.path}, {QStringLiteral("kind"), fault_kind_name(s.kind)}});
        return Answer::json(served);
    });

    // Without a path every fault goes, and the list of served faults is emptied.
    router.add(QStringLiteral("/__admin/clear"), Access::Admin, [this](const Call& call) {
        const QString path = call.field(QStringLiteral("path"));
        // An empty value and an absent path both count as no path here.
        if (path.isEmpty())
            faults_.clear_all();
        else
            faults_.clear(path);
        return Answer::text(QStringLiteral("ok"));
    });

    router.add(QStringLiteral("/__admin/requests"), Access::Admin, [this](const Call&) {
        Answer answer;
        // The log is already JSON text, so the content type is set by hand and Answer::json is not
        // used.
        answer.content_type = "application/json; charset=utf-8";
        answer.body = log_.to_json();
        return answer;
    });

    router.add(QStringLiteral("/__admin/requests/clear"), Access::Admin, [this](const Call&) {
        log_.clear();
        return Answer::text(QStringLiteral("ok"));
    });
}
