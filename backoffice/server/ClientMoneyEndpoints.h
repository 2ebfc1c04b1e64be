#pragma once

#include <QString>

#include <optional>

class Router;
class Store;

// Client deposits and gift certificates, with real balances: a write-off
// lowers the deposit the workstations download, a certificate is sold once
// and used once.
class ClientMoneyEndpoints
{
public:
    explicit ClientMoneyEndpoints(Store& store) : store_(store) {}
    void add_to(Router& router);

    // The client's deposit; nullopt for an unknown client. Hold the lock.
    std::optional<double> deposit(int client_id);
    // Adds `amount` (negative to write off) and gives the balance rows new markers. Hold the lock.
    bool change_deposit(int client_id, double amount, QString* error);

private:
    Store& store_;
};

// Stores certificate numbers of a certificate kind as not yet sold (demo data, tests).
bool add_certificate_numbers(Store& store, int certificate_id, const QStringList& numbers, QString* error);
