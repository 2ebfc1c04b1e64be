/*
 * Maps each fault kind to the name the admin uses, and keeps the faults set per path together with
 * a log of the answers they changed. Every member function that touches faults_ or served_ holds
 * mutex_. set and clear strip a query from the path, while take looks the path up exactly as
 * given.
 */
#include "FaultTable.h"

#include <QStringList>

namespace {

struct KindName
{
    FaultKind kind;
    const char* name;
};

// Lookups scan this table in order; a kind missing from it gets an empty name and a name missing
// from it gets no kind.
const KindName kKinds[] = {
    {FaultKind::Delay, "delay"},
    {FaultKind::Status500, "status500"},
    {FaultKind::Redirect302, "redirect302"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Slow, "slow"},
    {FaultKind::Truncate, "truncate"},
    {FaultKind::MalformedJson, "malformed_json"},
    {FaultKind::WrongTypes, "wrong_types"},
    {FaultKind::HugeValues, "huge_values"},
    {FaultKind::UnknownNames, "unknown_names"},
    {FaultKind::SqlNames, "sql_names"},
    {FaultKind::DuplicateMarkers, "duplicate_markers"},
    {FaultKind::MissingMarkers, "missing_markers"},
};

} // namespace

std::optional<FaultKind> fault_kind_from_name(const QString& name)
{
    for (const KindName& k : kKinds)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

QString fault_kind_name(FaultKind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

QString fault_kind_names()
{
    QStringList names;
    for (const KindName& k : kKinds)
        names << QLatin1String(k.name);
    return names.join(QLatin1Char('|'));
}

// "/login.php?do=logout" -> "/login.php"; a target without "?" comes back unchanged.
QString FaultTable::path_only(const QString& path_or_target)
{
    const qsizetype query = path_or_target.indexOf(QLatin1Char('?'));
    return query < 0 ? path_or_target : path_or_target.left(query);
}

void FaultTable::set(const QString& path, const Fault& fault)
{
    std::lock_guard lock(mutex_);
    faults_.insert(path_only(path), fault);
}

void FaultTable::clear(const QString& path)
{
    std::lock_guard lock(mutex_);
    faults_.remove(path_only(path));
}

void FaultTable::clear_all()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
    served_.clear();
}

void FaultTable::record_served(const QString& path, FaultKind kind)
{
    std::lock_guard lock(mutex_);
    // At most 20000 entries are kept; at the limit the oldest is dropped before the new one is
    // added.
    constexpr qsizetype kKept = 20000;
    if (served_.size() >= kKept)
        served_.removeFirst();
    served_.append({path, kind});
}

QList<ServedFault> FaultTable::served()
{
    std::lock_guard lock(mutex_);
    return served_;
}

std::optional<Fault> FaultTable::take(const QString& path)
{
    std::lock_guard lock(mutex_);
    // The path is used as given, so the caller passes it without a query. A remaining of -1 or 0
    // never counts down; 3 affects three requests and is erased on the third. The copy is taken
    // before the count drops, so the last request still receives the fault.
    const auto it = faults_.find(path);
    if (it == faults_.end())
        return std::nullopt;
    const Fault fault = *it;
    if (it->remaining > 0 && --it->remaining == 0)
        faults_.erase(it);
    return fault;
}
