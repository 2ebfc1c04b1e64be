#pragma once

#include <QString>

// A certificate authority made for one test and a server certificate for
// 127.0.0.1 signed by it, written as PEM files into `folder`; and, for the
// refusal, a self-signed certificate nobody vouches for.
struct TestCertificates
{
    QString ca_cert;
    QString server_cert;
    QString server_key;
    QString stranger_cert; // self-signed, for the same address
    QString stranger_key;

    bool make(const QString& folder);
};
