#pragma once

#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TDM_HTTP.h"

#include <memory>

// A workstation pointed at its own development back office (demo café),
// logged in as "kassa1.democafe", on each engine.
class BackofficeTest : public DatabaseTest
{
protected:
    // `seed`: the back office's data ("demo", or "large" for the 50 000-item shop).
    explicit BackofficeTest(const QString& seed = QStringLiteral("demo")) : server(seed) {}

    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server.running());
        QString response;
        http = demo_backoffice_session(ctx(), db(), server, &response);
        ASSERT_TRUE(http) << response.toStdString();
    }
    void TearDown() override
    {
        http.reset();
        DatabaseTest::TearDown();
    }

    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
};
