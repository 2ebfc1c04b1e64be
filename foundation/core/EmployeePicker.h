#pragma once

#include "UserPort.h"

#include <QList>
#include <optional>

class AppContext;

// The employee picker: "БЕЗ СОТРУДНИКА" followed by the system users who may
// work on this workplace, optionally only those holding one of the given
// interfaces (the salon picks among its masters).
QList<EmployeeChoice> employee_choices(AppContext& ctx, const QList<int>& with_interfaces = {});

// Shows the picker; nothing when the person cancelled.
std::optional<EmployeeChoice> select_employee(AppContext& ctx, const QList<int>& with_interfaces = {});
