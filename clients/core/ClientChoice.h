#pragma once

#include "client_records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class AppContext;

// What the information panel shows of a client, and the sums the discount
// rules read.
struct ClientFigures
{
    QString phone, address;
    QDate birthday;
    double sum_all_points = 0; // r_client_sum over every point
    double client_sum = 0;     // over the points where the client's discounts are valid
    double points = 0;
    double deposit = 0;
    QString photo;
};

// Choosing a client: the price type, the cumulative level, the discounts
// valid now at this point, the list dialog when several apply. UI-free: the
// questions go through the user port.
class ClientChoice
{
public:
    explicit ClientChoice(AppContext& ctx);

    // The client and its discount; nullopt when the client is no client
    // (a folder, unknown) or a question was cancelled.
    std::optional<ClientSelection> fill_inf_about_client(int client_id);

    ClientFigures figures(int client_id);
    // The information panel's lines, as shown.
    QStringList panel_lines(const ClientFigures& f) const;

    // The weekday flag column of `day` in t_discount_time ("one" = Monday … "seven" = Sunday).
    static QString weekday_flag(const QDate& day);

    // The discount rows valid for the client now, one per discount, by name.
    QList<discount_struct> applicable_discounts(int client_id, int folder_id, double client_sum);
    // The highest cumulative threshold the client's sum reached (0 when none).
    double cumulative_level(int client_id, int folder_id, double client_sum);

private:
    std::optional<int> choose_price_type(int client_id);
    bool in_some_window(int discount_id, const QDateTime& now);

    AppContext& ctx_;
};
