#pragma once

#include "SalesScreen.h"

#include <QList>
#include <QString>
#include <optional>

class AppContext;

// One hall of the plain table chooser.
struct hall_entry
{
    int id = 0;
    QString name;
};

// What the plain table chooser "Выберите стол" reads, without widgets: the
// point's halls when the point uses halls, the objects of a hall (or all of
// them), and a last look at the chosen object, which may have been removed
// since the chooser was drawn. UI thread, main connection.
class TableChooser
{
public:
    explicit TableChooser(AppContext& ctx);

    bool halls_on() const;
    // The point's halls by name (with the halls that belong to no point).
    QList<hall_entry> halls();
    // The objects of the hall by name; every object when `location_id` < 0.
    QList<TableChoice> objects(int location_id);
    // The object as stored now; "Нет созданых столиков!" when it is gone.
    std::optional<TableChoice> choose(int object_id);

private:
    AppContext& ctx_;
};
