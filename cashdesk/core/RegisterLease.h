#pragma once

#include <QString>
#include <memory>

class AppContext;
class QTimer;

// The claim of one running program on its workplace's payments, on a
// database server shared by the venue's tills.
//
// Only one program of a workplace may settle and register its payments:
// its interrupted payments are settled against its own register. The claim
// is a row of c_register_lease (the workplace, the owning program, its
// server connection and an expiry), renewed while the program runs. A
// program started again after a crash takes it over at once when the old
// program's connection is gone, and after the expiry when the server still
// keeps a session of it (a till that lost its power): that session is ended
// first, so that nothing it left half-done can commit afterwards. A live
// program that renews its claim is never displaced.
//
// Every payment's transaction reads the row under a lock (still_held), so a
// program whose claim was taken over cannot commit a payment any more.
// On SQLite nothing is needed: a killed writer leaves nothing running.
class RegisterLease
{
public:
    explicit RegisterLease(AppContext& ctx);
    ~RegisterLease();

    // Takes or renews the claim; false (after saying why) when another live
    // program of this workplace holds it or the server does not answer.
    bool hold();
    // Inside a transaction: the claim is still this program's (the row read
    // under a lock). Always true on SQLite.
    bool still_held();

    static constexpr int kLeaseS = 30;
    static constexpr int kRenewMs = 10000;
    // How long a takeover waits for the old session to end after ending it.
    static constexpr int kEndWaitMs = 10000;
    // How long a claim whose session is about to end (a program killed a
    // moment ago) is waited for before it is taken for a live program's.
    static constexpr int kDyingWaitMs = 3000;

private:
    bool mysql() const;
    bool ensure_table();
    // Ends the server session `connection` of an earlier program and waits
    // until it is gone; false when it stays.
    bool end_session(qint64 connection);
    // Waits up to `wait_ms` for the server session `connection` to be gone.
    bool session_ends(qint64 connection, int wait_ms);
    void renew();

    AppContext& ctx_;
    bool table_ready_ = false;
    std::unique_ptr<QTimer> renewal_;
};
