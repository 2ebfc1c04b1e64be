/*
 * Checks that TDMDownload::Init fetches item pictures from the s_pictures rows into its picture
 * folder, naming each file after the item id. A row is fetched when its dtedit is newer than the
 * s_pictures_dwn option, or when its file is missing. A refetch keeps the old file with "_"
 * appended. Init returns false when any fetch fails.
 */
#include "BackofficeServer.h"
#include "DatabaseTest.h"
#include "TDMDownload.h"
#include "sql_util.h"

#include <QDir>
#include <QFile>

// Item pictures fetched into the picture folder by their addresses.
class Pictures : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(load_schema());
        ASSERT_TRUE(server.running());
    }
    BackofficeServer server;
    HttpTransport transport;
};
ZERIMO_ON_BOTH_ENGINES(Pictures);

TEST_P(Pictures, NewAndMissingPicturesAreFetchedAndOldOnesKeptAside)
{
    const QString picture = server.url() + "/login.php"; // any small page serves as a picture
    ASSERT_TRUE(sql::exec(db(), "INSERT INTO s_pictures (id, name, items_id, dtedit) VALUES "
                                "(1, ?, 5, '2026-12-10 10:00:00'), (2, 'file:///etc/passwd', 6, '2026-12-10 10:00:00'), "
                                "(3, ?, 7, '2026-12-10 10:00:00')",
                          {picture, server.url() + "/no-such-picture.png"}));
    base().set_option("s_pictures", "2026-12-10 10:00:00");
    TDMDownload download(ctx(), transport);
    EXPECT_FALSE(download.Init(db())) << "two of three failed";
    const QDir folder(download.picture_folder());
    EXPECT_TRUE(QFile::exists(folder.filePath("5")));
    EXPECT_FALSE(QFile::exists(folder.filePath("6"))) << "only web and FTP addresses";
    EXPECT_FALSE(QFile::exists(folder.filePath("7")));
    // After the run, the download marker takes the s_pictures option's time.
    EXPECT_EQ(base().get_option("s_pictures_dwn"), "2026-12-10 10:00:00");

    // Older than the marker: fetched only when its file is missing.
    base().set_option("s_pictures_dwn", "2026-12-11 00:00:00");
    // The marker is now later than the row's dtedit, so only the missing file brings item 5 back,
    // and no "_" copy is made.
    ASSERT_TRUE(QFile::remove(folder.filePath("5")));
    download.Init(db());
    EXPECT_TRUE(QFile::exists(folder.filePath("5")));
    EXPECT_FALSE(QFile::exists(folder.filePath("5_")));

    // Changed since: fetched again, the old file kept beside it.
    ASSERT_TRUE(sql::exec(db(), "UPDATE s_pictures SET dtedit = '2026-12-12 00:00:00' WHERE id = 1"));
    // The dtedit is now later than the marker, so item 5 is fetched again and the previous file is
    // kept as "5_".
    download.Init(db());
    EXPECT_TRUE(QFile::exists(folder.filePath("5_")));
}
