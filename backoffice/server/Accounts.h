#pragma once

#include <QString>

#include <optional>

class Store;

// Who is calling: the workplace behind a session.
struct WorkplaceIdentity
{
    int wpid = 0;
    int idap = 0;
    int account_id = 0;
    QString login;   // "kassa1"
    QString account; // "democafe"
};

struct AccountRecord
{
    QString name;
    QString display_name;
    QString partner_name, partner_phone, partner_email;
    bool use_online_fiscal = false, use_loyalty = false, use_card_terminal = false, use_senim = false;
    QString card_service_token;
    bool m_usediscount = false, m_usedeposit = false, m_usegifts = false, m_usecertificate = false,
         m_usetarifs = false, m_usechats = false, m_useurvr = false, m_useegais = false;
};

struct WorkplaceRecord
{
    int wpid = 0;
    int account_id = 0;
    QString login;
    QString password;
    QString name;
    int idap = 0;
    int cash_pay_type = 0, bank_pay_type = 0, cash_operation_type = 0;
};

// Accounts, their workplaces' logins and the sessions opened by a login.
class Accounts
{
public:
    // A session lives this long after the login; a remembered one much longer.
    static constexpr qint64 kSessionSeconds = 24 * 3600;
    static constexpr qint64 kRememberedSeconds = 30 * 24 * 3600;

    explicit Accounts(Store& store) : store_(store) {}

    int add_account(const AccountRecord& account);        // the new id, 0 on failure
    bool add_workplace(const WorkplaceRecord& workplace); // password stored hashed
    bool has_accounts();

    // `login` is "user.account": the part after the first "." names the account.
    std::optional<WorkplaceIdentity> authenticate(const QString& login, const QString& password);

    QString open_session(int wpid, bool remember); // the new session id
    std::optional<WorkplaceIdentity> session(const QString& token);
    void close_session(const QString& token);

private:
    std::optional<WorkplaceIdentity> workplace(int wpid);

    Store& store_;
};
