#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TDM_HTTP.h"
#include "TestCertificates.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

// The back office over HTTPS, with the certificate checked against a
// certificate authority made by the test.
class Https : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(certificates.make(folder.path()));
    }
    // A client of `server`, trusting `ca` besides the system's authorities.
    std::unique_ptr<TDM_HTTP> client_of(const QString& url, const QString& ca)
    {
        ctx().settings().write("develop_url", url);
        ctx().installation().tls_ca_file = ca;
        auto http = std::make_unique<TDM_HTTP>(ctx());
        http->resolve_base_address();
        http->logout_pause_ms = 0;
        http->offline_pause_ms = 0;
        return http;
    }

    QTemporaryDir folder;
    TestCertificates certificates;
};
ZERIMO_ON_BOTH_ENGINES(Https);

TEST_P(Https, TheSessionRunsOverVerifiedHttpsAndAnUnknownCertificateIsRefused)
{
    BackofficeServer trusted("demo", {certificates.server_cert, certificates.server_key, certificates.ca_cert});
    ASSERT_TRUE(trusted.running());
    ASSERT_TRUE(trusted.url().startsWith("https://"));

    auto http = client_of(trusted.url(), certificates.ca_cert);
    EXPECT_TRUE(http->https());
    EXPECT_TRUE(http->check_internet_connection());
    QString response;
    EXPECT_TRUE(http->tryLogin(db(), "kassa1.democafe", false, true, "demo", response)) << response.toStdString();
    EXPECT_GT(http->account().account_id, 0);
    EXPECT_TRUE(trusted.request_paths().contains("/front/php_local/answerToCheckConnection.php"));

    // Without the authority the same server is not trusted.
    http = client_of(trusted.url(), {});
    EXPECT_FALSE(http->check_internet_connection());

    // Nor is a server whose certificate nobody vouches for, whatever its address.
    BackofficeServer stranger("demo", {certificates.stranger_cert, certificates.stranger_key, certificates.stranger_cert});
    ASSERT_TRUE(stranger.running());
    http = client_of(stranger.url(), certificates.ca_cert);
    EXPECT_FALSE(http->check_internet_connection());
}

// When HTTPS fails, the watchdog asks whether plain HTTP works on an address
// of its own: the shared base address stays on HTTPS, so no other request
// (a login, the session cookie) goes out in clear meanwhile.
TEST_P(Https, TheWatchdogNeverSwitchesTheSharedAddressToPlainHttp)
{
    BackofficeServer plain; // speaks HTTP only, so HTTPS to it fails
    ASSERT_TRUE(plain.running());
    QString https_url = plain.url();
    https_url.replace("http://", "https://");
    auto http = client_of(https_url, certificates.ca_cert);
    ASSERT_TRUE(http->https());

    std::atomic<bool> done = false;
    std::atomic<int> seen_plain = 0;
    std::thread watcher([&] {
        while (!done)
            if (http->base_address().startsWith("http://"))
                ++seen_plain;
    });
    plain.clear_requests();
    http->TimerCheckSSL();
    done = true;
    watcher.join();

    EXPECT_EQ(seen_plain.load(), 0);
    EXPECT_TRUE(http->base_address().startsWith("https://"));
    EXPECT_NE(ctx().settings().read("NoUseHTTPS"), "1");
    EXPECT_TRUE(plain.request_paths().contains("/front/php_local/inet_status.php")) << "plain HTTP was asked";
}
