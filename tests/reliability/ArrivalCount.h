#pragma once
// Documents the back office accepted twice, counted from what arrived
// rather than from what it keeps (it keeps one record per document, so a
// resend never shows there). A document may legitimately arrive again while
// the workstation has not yet written down that it was sent (the answer was
// lost, the program was killed before its commit); it is doubled when it
// arrives again with other content, or at all after the workstation marked
// it sent.
#include "BackofficeServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

namespace reliability {

class ArrivalCount
{
public:
    ArrivalCount(BackofficeServer& server, QString type) : server_(server), type_(std::move(type)) {}

    // What the workstation has marked sent now (its local ids). Read the
    // marks first and call this afterwards: an arrival this call does not
    // yet see then came after the mark.
    void look(const QSet<QString>& marked_now)
    {
        take_new_arrivals();
        for (const QString& id : marked_now)
            if (!marked_after_.contains(id))
                marked_after_.insert(id, last_arrival_);
    }

    // Every doubled document, one line each.
    QStringList duplicates()
    {
        take_new_arrivals();
        QStringList found;
        for (auto it = arrivals_.cbegin(); it != arrivals_.cend(); ++it) {
            QSet<QString> contents;
            int after_mark = 0;
            const qint64 mark = marked_after_.value(it.key(), -1);
            for (const Arrival& a : it.value()) {
                contents.insert(a.hash);
                after_mark += mark >= 0 && a.id > mark;
            }
            if (contents.size() > 1)
                found << QStringLiteral("%1 #%2 arrived %3 times with %4 different contents")
                             .arg(type_, it.key()).arg(it.value().size()).arg(contents.size());
            else if (after_mark > 0)
                found << QStringLiteral("%1 #%2 arrived %3 times after it was marked sent")
                             .arg(type_, it.key()).arg(after_mark);
        }
        return found;
    }

    // How many documents arrived at all, and how many arrivals were resends.
    int documents() const { return int(arrivals_.size()); }
    int resends() const
    {
        int n = 0;
        for (const QList<Arrival>& list : arrivals_)
            n += int(list.size()) - 1;
        return n;
    }

private:
    struct Arrival
    {
        qint64 id;
        QString hash;
    };

    void take_new_arrivals()
    {
        for (const QJsonValue& v : server_.arrivals(type_, last_arrival_)) {
            const QJsonObject a = v.toObject();
            const qint64 id = a.value(QLatin1String("id")).toInteger();
            // "<local id>@<moment>": the local id names the document.
            const QString local = a.value(QLatin1String("local_id")).toString().section(QLatin1Char('@'), 0, 0);
            arrivals_[local].append({id, a.value(QLatin1String("record_hash")).toString()});
            last_arrival_ = std::max(last_arrival_, id);
        }
    }

    BackofficeServer& server_;
    QString type_;
    qint64 last_arrival_ = 0;
    QHash<QString, QList<Arrival>> arrivals_;
    QHash<QString, qint64> marked_after_; // local id -> the last arrival seen before its mark was
};

} // namespace reliability
