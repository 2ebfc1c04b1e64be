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
        ctx().settings().write("develop_url", server.url());
        http = std::make_unique<TDM_HTTP>(ctx());
        http->resolve_base_address();
        http->logout_pause_ms = 0;
        http->offline_pause_ms = 0;
        QString response;
        ASSERT_TRUE(http->tryLogin(db(), "kassa1.democafe", false, true, "demo", response)) << response.toStdString();
    }
    void TearDown() override
    {
        http.reset();
        DatabaseTest::TearDown();
    }

    BackofficeServer server;
    std::unique_ptr<TDM_HTTP> http;
};
