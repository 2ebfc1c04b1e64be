/*
 * Drives the sticker-printing screen over seeded goods and checks what it lists and what reaches
 * the PDF printer backend. SetUp inserts five goods and one extra barcode. It points the
 * workplace's sticker printer at the backend's only printer and builds TDM_PRINT around that
 * backend. Each test then types into the search field, selects rows and prints. It reads the
 * printed text back from printers->jobs. TearDown drops TDM_PRINT before the base tear-down.
 */
#include "DatabaseTest.h"
#include "GuiDriver.h"
#include "Screenshots.h"
#include "../print/PdfPrinters.h"
#include "ScriptedPort.h"
#include "TDM_PRINT.h"
#include "TFM_PRINT_STICKER.h"
#include "sql_util.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The label screen over a few goods: one with two barcodes, one without a price.
class PrintStickerScreen : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // When the base SetUp skipped the test or failed fatally, nothing is seeded, so no further
        // failures pile on top of that one.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(load_schema());
        // Each statement is asserted on its own and streamed with the failure, so a broken seed
        // names the statement that failed.
        for (const char* statement :
             {"INSERT INTO s_items (id, name, price, mainShtrih, isgroup, mark_deleted) VALUES "
              "(1, 'Сыр Российский', 4200, '4600000000015', 0, 0), (2, 'Сыр без цены', 0, '4600000000022', 0, 0), "
              "(3, 'Молоко', 500, '4600000000039', 0, 0), (4, 'Сыры', 0, '', 1, 0), (5, 'Сыр снятый', 100, '1', 0, 1)",
              "UPDATE s_items SET search_item_name = UPPER(name)",
              "UPDATE s_items SET search_item_name = 'СЫР РОССИЙСКИЙ' WHERE id = 1",
              "UPDATE s_items SET search_item_name = 'СЫР БЕЗ ЦЕНЫ' WHERE id = 2",
              "UPDATE s_items SET search_item_name = 'СЫР СНЯТЫЙ' WHERE id = 5",
              "UPDATE s_items SET search_item_name = 'СЫРЫ' WHERE id = 4",
              "INSERT INTO s_shtrih (id, itemid, shtrih) VALUES (9, 1, '2000000000015')"})
            ASSERT_TRUE(sql::exec(db(), statement)) << statement;
        // The sticker printer name must be one of the backend's names. Any other name makes
        // print_on_system_printer return a not-found message and record no job.
        ctx().workplace().stickerPrinter = "Labels";
        auto backend = std::make_unique<PdfPrinters>(test().path("printed"), QStringList{"Labels"}, "Labels");
        // The raw pointer is taken before the move, because print owns the backend afterwards. The
        // pointer is valid only while print lives.
        printers = backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(backend));
    }
    void TearDown() override
    {
        // TDM_PRINT was built on ctx() and owns the backend, so it goes before
        // DatabaseTest::TearDown runs.
        print.reset();
        DatabaseTest::TearDown();
    }
    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
};
ZERIMO_ON_BOTH_ENGINES(PrintStickerScreen);

TEST_P(PrintStickerScreen, FindsAnItemAndPrintsTheChosenBarcode)
{
    TFM_PRINT_STICKER screen(ctx(), *print);
    screen.resize(1024, 768);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_TRUE(buttons_cut_off(&screen).isEmpty());
    // Five rows are seeded. The group (isgroup 1) and the deleted item (mark_deleted 1) are not
    // listed, which leaves 3.
    EXPECT_EQ(screen.goods()->rowCount(), 3); // no group, nothing deleted

    screen.search_field()->setText("сыр");
    // Of the three listed goods, only Сыр Российский and Сыр без цены match the search.
    ASSERT_EQ(screen.goods()->rowCount(), 2);
    EXPECT_EQ(screen.goods()->item(0, 0)->text(), "Сыр Российский");
    screen.goods()->selectRow(0);
    // The chosen item's barcodes come in this order: mainShtrih first, then its s_shtrih row.
    ASSERT_EQ(screen.barcodes()->rowCount(), 2);
    EXPECT_EQ(screen.barcodes()->item(0, 0)->text(), "4600000000015");
    EXPECT_EQ(screen.barcodes()->item(1, 0)->text(), "2000000000015");
    save_screenshot(&screen, QStringLiteral("print_sticker"));

    // Row 1 is the extra barcode, so the sticker must carry it rather than the main one. The 4200
    // checked next is the item's price.
    screen.barcodes()->selectRow(1);
    QTest::mouseClick(screen.findChild<QPushButton*>("btn_print_sticker"), Qt::LeftButton);
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_TRUE(printers->jobs.last().text.contains("2000000000015")) << printers->jobs.last().text.toStdString();
    EXPECT_TRUE(printers->jobs.last().text.contains("4200"));

    // found by an extra barcode as well
    screen.search_field()->setText("2000000000015");
    // The search also matches an item's extra barcodes, not only its name and main barcode.
    ASSERT_EQ(screen.goods()->rowCount(), 1);
    EXPECT_EQ(screen.goods()->item(0, 0)->text(), "Сыр Российский");
}

TEST_P(PrintStickerScreen, AnItemWithoutAPriceIsNotPrinted)
{
    TFM_PRINT_STICKER screen(ctx(), *print);
    screen.search_field()->setText("без цены");
    ASSERT_EQ(screen.goods()->rowCount(), 1);
    screen.goods()->selectRow(0);
    // A zero price makes print_chosen return the refusal text, and no job reaches the printer.
    EXPECT_EQ(screen.print_chosen(), "У товара не казано наименование или цена \r\nПечть этикетки невозможна");
    EXPECT_TRUE(printers->jobs.isEmpty());
}

} // namespace
