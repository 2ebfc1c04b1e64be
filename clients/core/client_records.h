#pragma once

#include <QDate>
#include <QString>

// The client chosen for an order, shared with the sales screen.
struct client_struct
{
    int id = 0;              // 0 = no client
    QString name;            // prefixed with "(points) " when the client has points
    int parent_id = 0;       // the client's folder
    int price_type_id = 0;   // the chosen price type; 0 = the item card's own price
    QString address, phone;
};

// The discount programme chosen with the client; empty (id 0) when none applies.
struct discount_struct
{
    int id = 0;
    QString name;
    double percent = 0;
    int use_discount_in_cafe = 0, use_discount_in_fastfood = 0;
    double service_percent = 0; // -1 = the point's service percent
    int use_service_in_cafe = 0, use_service_in_fastfood = 0;
    int use_position_discount = 0;
    double sum_value = 0;
    double cumulative_threshold = 0;
    int use_cumulative = 0;
    int use_sum_discount = 0;
    int use_gifts_in_cafe = 0, use_gifts_in_fastfood = 0;
    int use_balance_in_cafe = 0, use_balance_in_fastfood = 0;
    int use_cumulative_system_in_cafe = 0, use_cumulative_system_in_fastfood = 0;
    int use_certificates = 0;
    int certificate_id = 0;
    double certificate_sum = 0;
};

// What choosing a client gives the order.
struct ClientSelection
{
    client_struct client;
    discount_struct discount;
};

// One row of the client list: a client or a folder.
struct ClientRow
{
    int id = 0;
    int is_group = 0;
    int parent_id = 0;
    QString name, address, phone, card;
    QDate birthday;
};
