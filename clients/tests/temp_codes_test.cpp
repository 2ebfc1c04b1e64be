#include "TempClientCodes.h"

#include "AppContext.h"
#include "KeyReader.h"
#include "StaffFixture.h"
#include "sql_util.h"

namespace {

class TempCodesTest : public StaffDatabaseTest
{
protected:
    int rows() { return sql::scalar(db(), "SELECT COUNT(*) FROM tmp_clientcode").toInt(); }
};

// The newest row of a code wins; rows older than a month are gone after the
// next save or key read, and a code nobody set finds nobody.
TEST_P(TempCodesTest, NewestWinsAndAMonthOldCodeIsPurged)
{
    ctx().clock().set_fixed(QDateTime(QDate(2026, 11, 1), QTime(12, 0)));
    TempClientCodes codes(ctx());
    ASSERT_TRUE(codes.save(10, "K-7"));
    ctx().clock().set_fixed(QDateTime(QDate(2026, 11, 20), QTime(12, 0)));
    ASSERT_TRUE(codes.save(11, "K-7"));
    EXPECT_EQ(codes.find("K-7"), 11);
    EXPECT_EQ(codes.find("K-8"), 0);
    EXPECT_FALSE(codes.save(0, "K-9")) << "a code needs a client";
    EXPECT_EQ(rows(), 2);

    // A month and a day after the first save: the key read purges it.
    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 2), QTime(12, 0)));
    EmulatedKeyReader reader;
    reader.put_key("K-7");
    EXPECT_EQ(codes.read_key(&reader), "K-7");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(codes.find("K-7"), 11);
    EXPECT_EQ(codes.read_key(&reader), QString()) << "no key on the reader";

    ctx().clock().set_fixed(QDateTime(QDate(2026, 12, 21), QTime(12, 0)));
    ASSERT_TRUE(codes.save(12, "K-1"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(codes.find("K-7"), 0);
}

TEST(KeyReaderAnswer, TheCodeIsTheThirdTextOfAnOk)
{
    EXPECT_EQ(KeyReader::code_of({"ok", "", "00AB12"}), "00AB12");
    EXPECT_EQ(KeyReader::code_of({"error", "", "00AB12"}), QString());
    EXPECT_EQ(KeyReader::code_of({"ok"}), QString());
}

} // namespace

ZERIMO_ON_BOTH_ENGINES(TempCodesTest);
