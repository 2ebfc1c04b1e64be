#pragma once

#include <QString>
#include <optional>

class AppContext;

// Guards of sensitive operations: the point passwords of the automated point
// and the front-office rights of employees.
class Rights
{
public:
    explicit Rights(AppContext& ctx);

    // Asks the point password kept in `password_column` of s_automated_point
    // ("Введите пароль для " + title). No password set: allowed, except for
    // the operations that must have one.
    bool check_point_password(const QString& password_column, const QString& title);

    // The logged-in employee's right; without a rights row the point password
    // decides when one is named, else the operation is allowed.
    // `password_refusal`, when given, is shown when the point password was refused.
    bool check_front_right(const QString& right_column, const QString& password_column = {},
                           const QString& title = {}, const QString& password_refusal = {});

    // Whether `employee_id` holds exactly 1 in the right column.
    bool has_access(int employee_id, const QString& right_column);

private:
    // The column's value for the employee; nothing when the employee has no row.
    std::optional<int> right_value(int employee_id, const QString& right_column);

    AppContext& ctx_;
};
