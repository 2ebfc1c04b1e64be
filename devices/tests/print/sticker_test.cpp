/*
 * Tests label printing end to end, from rows in the test database to PDF files written by a
 * PdfPrinters backend, which also records each job's template and text. SetUp seeds items, an
 * extra barcode row and price types, then hands the backend to a TDM_PRINT while keeping a raw
 * pointer to it for inspection. Each test calls print_sticker or print_weight_sticker and then
 * checks the last recorded job's text, its template file and the page count reported by pdfinfo.
 */
#include "LabelCode.h"
#include "PdfPrinters.h"
#include "PrintFixture.h"
#include "TDM_PRINT.h"

#include <QProcess>
#include <QRegularExpression>

// Price labels and packed-item labels rendered to PDF and read back.
class Stickers : public PrintDatabaseTest
{
protected:
    void SetUp() override
    {
        PrintDatabaseTest::SetUp();
        // If the base setup skipped or failed, no rows are seeded and no printer is made.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Item 30 has every field, 31 has a non-numeric barcode, 32 has none, and 33 has a
        // 13-digit barcode that the tests expect to be refused.
        exec("INSERT INTO s_items (id, name, price, mainShtrih, articul, description) VALUES "
             "(30, 'Сыр \"Российский\"', 4200, '4600000000015', 'A-17', 'Выдержка 3 месяца'), "
             "(31, 'Хлеб', 250, 'BREAD-1', '', ''), "
             "(32, 'Без кода', 100, '', '', ''), "
             "(33, 'Испорченный', 100, '4600000000012', '', '')");
        // Barcode row 7 belongs to item 30 and lets a label use a barcode other than the main one.
        exec("INSERT INTO s_shtrih (id, itemid, shtrih) VALUES (7, 30, '2000000000015')");
        exec("INSERT INTO s_prices_types (id, name) VALUES (2, 'Акция'), (3, 'Было')");
        // Item 30 costs 3990 under price type 2 and 4500 under price type 3, against its own price
        // of 4200.
        exec("INSERT INTO r_prices_types (id, itemid, pricetypeid, price) VALUES (1, 30, 2, 3990), (2, 30, 3, 4500)");
        auto backend = std::make_unique<PdfPrinters>(test().path("printed"), QStringList{"Labels"}, "Labels");
        // The pointer is taken before ownership moves into TDM_PRINT. It stays valid until print
        // is reset.
        printers = backend.get();
        print = std::make_unique<TDM_PRINT>(ctx(), std::move(backend));
    }
    void TearDown() override
    {
        // TDM_PRINT and the backend it owns go first, while the context and database still exist.
        print.reset();
        PrintDatabaseTest::TearDown();
    }
    QString last_text() { return printers->jobs.isEmpty() ? QString() : printers->jobs.last().text; }
    // The pages of the last job's PDF, as pdfinfo counts them.
    int last_pages()
    {
        // The PDF name is the job count padded to two digits followed by "_Labels.pdf", so the
        // third job is "03_Labels.pdf".
        const QString pdf = QDir(test().path("printed"))
                                .filePath(QStringLiteral("%1_Labels.pdf").arg(printers->jobs.size(), 2, 10, QLatin1Char('0')));
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {pdf});
        // -1 means pdfinfo did not finish within 30 s or printed no Pages line.
        if (!p.waitForFinished(30000))
            return -1;
        const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
        const auto m = pages.match(QString::fromUtf8(p.readAllStandardOutput()));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    PdfPrinters* printers = nullptr;
    std::unique_ptr<TDM_PRINT> print;
};
ZERIMO_ON_BOTH_ENGINES(Stickers);

TEST_P(Stickers, EachLabelTypeShowsWhatItCarries)
{
    // Price type 3 ("Было", 4500) is used as the old price, which gives "Старая цена:4500".
    ctx().workplace().old_price_id = 3;
    struct Case
    {
        const char* what;
        int owner;
        const char* kind;
        int price_list;
        int type;
        const char* template_file;
        QStringList present, absent;
    };
    // Fields: owner id, whether it names an item or an s_shtrih row, price list (2 is "Акция"),
    // label type, expected template, and texts that must be present or absent.
    const Case cases[] = {
        {"standard", 30, "items", 0, 0, "sticker.html", {"Сыр \"Российский\"", "4200", "A-17", "Выдержка 3 месяца", "4600000000015"}, {"Старая"}},
        {"old and new price", 30, "items", 2, 1, "sticker_desc_price.html", {"Сыр \"Российский\"", "3990", "Старая цена:4500"}, {"4200"}},
        {"small", 30, "items", 0, 2, "sticker_small.html", {"Сыр \"Российский\"", "4200"}, {"A-17", "Выдержка"}},
        {"extra barcode, price list", 7, "shtrih", 2, 0, "sticker.html", {"2000000000015", "3990"}, {"4600000000015"}},
        {"text barcode", 31, "items", 0, 0, "sticker.html", {"Хлеб", "250", "BREAD-1"}, {}},
        {"no old price: none printed", 31, "items", 0, 1, "sticker_desc_price.html", {"Хлеб"}, {"Старая"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = printers->jobs.size();
        // The fourth argument is the number of copies. An empty result is success.
        EXPECT_EQ(print->print_sticker(c.owner, c.kind, c.price_list, 1, c.type, "Labels"), "");
        // Each call records exactly one job.
        ASSERT_EQ(printers->jobs.size(), before + 1);
        EXPECT_EQ(printers->jobs.last().template_file, c.template_file);
        EXPECT_EQ(last_pages(), 1);
        for (const QString& text : c.present)
            EXPECT_TRUE(last_text().contains(text)) << text.toStdString() << "\n" << last_text().toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(last_text().contains(text)) << text.toStdString() << "\n" << last_text().toStdString();
    }
}

TEST_P(Stickers, EveryCopyIsAPage)
{
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // Three copies give a three-page PDF with the price shown three times, for each label
        // type.
        EXPECT_EQ(print->print_sticker(30, "items", 0, 3, type, "Labels"), "");
        EXPECT_EQ(last_pages(), 3) << last_text().toStdString();
        EXPECT_EQ(last_text().count("4200"), 3);
    }
    const qsizetype before = printers->jobs.size();
    // Zero copies records no job and is still no error.
    EXPECT_EQ(print->print_sticker(30, "items", 0, 0, 0, "Labels"), "");
    EXPECT_EQ(printers->jobs.size(), before);
}

TEST_P(Stickers, TheMenuPriceServesWhenThePointHasAMenu)
{
    ctx().workplace().menu_id = 4;
    // Menu 4 prices item 30 at 4100 instead of its own 4200.
    exec("INSERT INTO t_menu_items (id, menuid, itemid, price) VALUES (1, 4, 30, 4100)");
    EXPECT_EQ(print->print_sticker(30, "items", 0, 1, 0, "Labels"), "");
    EXPECT_TRUE(last_text().contains("4100")) << last_text().toStdString();
    // a price list still comes first
    EXPECT_EQ(print->print_sticker(30, "items", 2, 1, 0, "Labels"), "");
    EXPECT_TRUE(last_text().contains("3990")) << last_text().toStdString();
}

TEST_P(Stickers, ALabelThatCannotBePrintedSaysWhy)
{
    struct Case
    {
        const char* what;
        int owner;
        const char* kind;
        const char* printer;
        const char* error;
    };
    const Case cases[] = {
        {"wrong check digit", 33, "items", "Labels", "Штрих-код \"4600000000012\" не печатается"},
        {"no barcode", 32, "items", "Labels", "У товара \"Без кода\" нет штрих-кода"},
        {"no such item", 99, "items", "Labels", "Штрих-код для этикетки не найден"},
        {"no such barcode row", 99, "shtrih", "Labels", "Штрих-код для этикетки не найден"},
        {"unknown printer", 30, "items", "Nowhere", "Принтер \"Nowhere\" не найден в системе!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the start of each error is compared, so details may follow it.
        const QString error = print->print_sticker(c.owner, c.kind, 0, 1, 0, c.printer);
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
    // No failing case leaves a job behind.
    EXPECT_TRUE(printers->jobs.isEmpty());
}

TEST_P(Stickers, APackedItemsLabelCarriesItsCode)
{
    // Item "123" at 1.5 kg gives 2200123015006, the same code as in the label code table.
    const LabelBarcode code = weight_label_barcode("123", "1.5", true, {});
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(print->print_weight_sticker("Сыр", 4200, "1.5", 6300, code.code, "Labels"), "");
    ASSERT_EQ(printers->jobs.size(), 1);
    EXPECT_EQ(printers->jobs.last().template_file, "sticker_weight.html");
    for (const char* text : {"Сыр", "Цена: 4200", "1.5", "Сумма: 6300", "2200123015006"})
        EXPECT_TRUE(last_text().contains(QString::fromUtf8(text))) << text << "\n" << last_text().toStdString();
    // Changing only the last digit to 7 breaks the check digit, so printing fails with this
    // prefix.
    EXPECT_TRUE(print->print_weight_sticker("Сыр", 4200, "1.5", 6300, "2200123015007", "Labels").startsWith("Ошибка при печати  "));
}
