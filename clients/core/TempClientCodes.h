#pragma once

#include <QString>

class AppContext;
class KeyReader;

// Temporary client codes (a key tag handed to a client for one visit):
// tmp_clientcode rows pointing to clients; the newest row of a code wins.
// Every save and every key read first deletes the rows older than a month.
class TempClientCodes
{
public:
    explicit TempClientCodes(AppContext& ctx);

    // "Задать код": the code now points to the client. False when it could not be stored.
    bool save(int client_id, const QString& code);
    // "Найти клиента": the client of the code's newest row; 0 when none.
    int find(const QString& code);
    // "Прочитать с ключа": the key's code, or empty (the reason logged).
    QString read_key(KeyReader* reader);

    void purge_old();

private:
    AppContext& ctx_;
};
