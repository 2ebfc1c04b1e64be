/*
 * Tests the HTML report engine and the printing helpers around it, each through results a caller
 * can observe. Most report tests load a template from text, fill values, blocks, datasets and
 * barcodes, and then check the paper size, the page count and the text read back from an exported
 * PDF. Other tests cover the ESC/POS helpers, which parse network printer names and encode text
 * for a code page. The last tests cover the PDF printer backend's file naming and the fiscal
 * service report's font and spacing.
 */
#include "EscPos.h"
#include "PrinterBackend.h"
#include "PdfText.h"
#include "Report.h"
#include "ReportDocuments.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

// The template engine on its own: values, blocks, datasets, barcodes and paper.

namespace {
// The template sets 58 mm paper and uses every kind of object: plain {{name}} values,
// {{#x}}…{{/x}} blocks, the repeated f_data_set rows and a code128 barcode image named barcode1.
const char* kTicket = R"(<html><head><meta name="paper" content="58mm"></head><body>
<p align="center"><b>{{restname}}</b></p>
{{#memo19}}<p>Стол: {{table}}</p>{{/memo19}}
{{#memo16}}Сотрудник:{{/memo16}} {{waiter}}
<table width="100%">{{#f_data_set}}<tr><td>{{item_name}}</td><td align="right">{{count}}</td></tr>{{/f_data_set}}</table>
{{#note}}<p>Примечание: {{note}}</p>{{/note}}
<img src="code128:barcode1" width="180" height="40">
</body></html>)";
}

TEST(ReportEngine, ValuesBlocksAndRowsReachThePaper)
{
    QTemporaryDir dir;
    Report report;
    QString error;
    // Loading must succeed before has_object can see memo19 and barcode1. memo19 is a block and
    // barcode1 is an image source, so both count as objects, while memo222 appears nowhere in the
    // template.
    ASSERT_TRUE(report.load_text(QString::fromUtf8(kTicket), &error)) << error.toStdString();
    EXPECT_TRUE(report.has_object("memo19"));
    EXPECT_TRUE(report.has_object("barcode1"));
    EXPECT_FALSE(report.has_object("memo222"));

    // Values are plain text: quotes, markup and template tags stay what they are.
    report.set_variable("restname", "Кафе 'У моря' <b>&</b> {{waiter}}");
    report.set_variable("waiter", "О'Брайен\nстажёр");
    report.set_variable("table", "Стол 5");
    // An empty value makes its own {{#note}} block vanish, so "Примечание" never reaches the PDF.
    report.set_variable("note", "");
    // Hiding memo19 drops the whole table line, including the text "Стол 5" that the value
    // carried.
    ASSERT_TRUE(report.set_visible("memo19", false, &error));
    // The text between {{#memo16}} and {{/memo16}} is replaced. The following " {{waiter}}" then
    // yields "Клиент: О'Брайен".
    ASSERT_TRUE(report.set_object_text("memo16", "Клиент:", &error));
    ASSERT_TRUE(report.set_barcode("barcode1", "2200000000427", &error)) << error.toStdString();
    // Each map is one row of the f_data_set block, so the two rows render as "Борщ 2" and "Чай
    // 1.5".
    report.bind_dataset("f_data_set", {{{"item_name", "Борщ"}, {"count", "2"}}, {{"item_name", "Чай"}, {"count", "1.5"}}});

    // An unknown name fails, and the error text names the object that is missing.
    EXPECT_FALSE(report.set_visible("memo222", false, &error)) << "a block the template lacks";
    EXPECT_EQ(error, "Не найден объект memo222 в шаблоне");
    EXPECT_FALSE(report.set_barcode("memo19", "1", &error)) << "a block is not a barcode";

    // The short ticket fits on a single page, and the page width comes from the paper meta tag.
    EXPECT_EQ(report.page_count(), 1);
    EXPECT_DOUBLE_EQ(report.page_size_mm().width(), 58);
    const QString pdf = dir.filePath("ticket.pdf");
    ASSERT_TRUE(report.export_pdf(pdf, &error)) << error.toStdString();
    const QString text = pdf_text(pdf);
    EXPECT_TRUE(text.contains("Кафе 'У моря' <b>&</b>")) << text.toStdString();
    // The literal {{waiter}} inside restname stays as text, which shows that values are not
    // expanded a second time.
    EXPECT_TRUE(text.contains("{{waiter}}")) << "a value is never a template";
    EXPECT_TRUE(text.contains("Клиент: О'Брайен")) << text.toStdString();
    EXPECT_TRUE(text.contains("стажёр"));
    EXPECT_FALSE(text.contains("Стол")) << "hidden block";
    EXPECT_FALSE(text.contains("Примечание")) << "an empty value hides its own block";
    EXPECT_TRUE(text.contains("Борщ 2"));
    EXPECT_TRUE(text.contains("Чай 1.5"));
    ASSERT_FALSE(report.preview_pages(100).isEmpty());
    // The first preview image at argument 100 must be taller than 100, so the page was really
    // drawn.
    EXPECT_GT(report.preview_pages(100).first().height(), 100);
}

TEST(ReportEngine, GroupedRowsAndPagesOfA4)
{
    Report report;
    QString error;
    ASSERT_TRUE(report.load_text(R"(<meta name="paper" content="A4">
{{#act}}<h3>{{group_field}}</h3>{{#rows}}<p>{{name}} {{quantity}}</p>{{/rows}}{{/act}})",
                                 &error));
    // 120 rows alternate between the groups: even i goes to "Кухня" and odd i goes to "Бар".
    ReportDataset rows;
    for (int i = 0; i < 120; ++i)
        rows.append({{"group_field", i % 2 ? "Бар" : "Кухня"}, {"name", QStringLiteral("Блюдо %1").arg(i)}, {"quantity", "1"}});
    // Rows are gathered by group_field. Each group prints its heading once and then its own rows
    // in their input order.
    report.bind_grouped_dataset("act", "group_field", rows);
    const QString text = report.plain_text();
    // Row 0 is even, so Кухня comes first and is followed by Блюдо 0, 2, 4 and so on. Each heading
    // appears once, not once per change of value, which would give 120 headings for alternating
    // rows.
    EXPECT_TRUE(text.startsWith("Кухня\nБлюдо 0 1\nБлюдо 2 1")) << text.left(80).toStdString();
    EXPECT_EQ(text.count("Кухня"), 1);
    EXPECT_EQ(text.count("Бар"), 1);
    // A4 height is 297 mm, and 120 heading-free paragraphs overflow a single page.
    EXPECT_GT(report.page_count(), 1) << "120 paragraphs do not fit one A4 page";
    EXPECT_DOUBLE_EQ(report.page_size_mm().height(), 297);
}

TEST(ReportEngine, BrokenTemplatesAndBadBarcodesAreReported)
{
    Report report;
    QString error;
    // A block that is opened but never closed is a load error with a message.
    EXPECT_FALSE(report.load_text("{{#memo1}} unclosed", &error));
    EXPECT_FALSE(error.isEmpty());
    // A stem containing a path such as ".." is refused before any file lookup.
    EXPECT_FALSE(report.load("../etc/passwd", QString(), &error)) << "a stem is a plain name";
    EXPECT_FALSE(report.load("no_such_template", QString(), &error));
    // The message names the stem with ".html" added and the reports folder.
    EXPECT_EQ(error, "Не найден шаблон \"no_such_template.html\" в папке reports");

    // An ean13: source declares a barcode object named code.
    ASSERT_TRUE(report.load_text(R"(<img src="ean13:code">)", &error));
    // A non-digit value is refused, and the error begins with the object's name.
    EXPECT_FALSE(report.set_barcode("code", "not digits", &error));
    EXPECT_TRUE(error.startsWith("Штрихкод code: ")) << error.toStdString();
    // Twelve digits are accepted for an ean13 object.
    EXPECT_TRUE(report.set_barcode("code", "460123456789", &error)) << error.toStdString();
}

TEST(EscPos, AddressesAndCodePages)
{
    // Each case gives a printer name, whether it should parse as host[:port], and the host and
    // port it should yield.
    struct Case
    {
        const char* name;
        bool address;
        const char* host;
        quint16 port;
    } cases[] = {
        {"192.168.1.50", true, "192.168.1.50", 9100},
        {"192.168.1.50:9101", true, "192.168.1.50", 9101},
        {"192.168.1.500", false, "", 0},
        {"192.168.1.50:70000", false, "", 0},
        {"\\\\server\\kitchen", false, "", 0},
        {"Kitchen_80", false, "", 0},
    };
    for (const Case& c : cases) {
        QString host;
        quint16 port = 0;
        // A bare IPv4 address gets port 9100. An octet of 500, a port above 65535, a UNC share and
        // a queue name are not addresses.
        EXPECT_EQ(escpos::is_network_address(c.name, &host, &port), c.address) << c.name;
        // Host and port are only checked when parsing succeeded.
        if (c.address) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    // The same text gives different bytes in CP866 and CP1251, including the "№" sign.
    EXPECT_EQ(escpos::encode("Щи №5 ё", "CP866"), QByteArray("\x99\xa8 \xfc" "5 \xf1"));
    EXPECT_EQ(escpos::encode("Щи №5 ё", "CP1251"), QByteArray("\xd9\xe8 \xb9" "5 \xb8"));
    // The ESC and GS bytes are dropped so printed text cannot carry printer commands, and a
    // character outside the code page becomes "?".
    EXPECT_EQ(escpos::encode("a\x1b\x1d" "b\u4e2d", "CP866"), QByteArray("ab?")) << "no commands from the text";
}

// A PDF printer named with "*" keeps every document in its own file (time,
// kind and number), so a day of receipts and tickets leaves each of them; a
// plain path is one file, written over.
TEST(PdfPrinter, APatternGivesEachDocumentItsOwnFile)
{
    QTemporaryDir dir;
    Report report;
    QString error;
    ASSERT_TRUE(report.load_text(QString::fromUtf8(kTicket), &error)) << error.toStdString();
    PrinterBackend backend;
    const QString pattern = dir.filePath("receipt-*.pdf");
    // The two "Бар" jobs must still make two files, and the title that looks like a path must stay
    // inside dir.
    for (const char* title : {"Кухня", "Бар", "Бар", "../../etc/x"}) {
        PrintJob job{&report, {}, QString::fromUtf8(title)};
        // An empty string from print means success.
        EXPECT_EQ(backend.print(pattern, job), "");
    }
    const QStringList files = QDir(dir.path()).entryList({"receipt-*.pdf"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 4) << files.join(", ").toStdString();
    EXPECT_EQ(files.filter(QStringLiteral("_Бар_")).size(), 2);
    EXPECT_EQ(files.filter(QStringLiteral("_Кухня_")).size(), 1);
    // In "../../etc/x" each of the six characters of "../../" becomes "_", and so does the last
    // "/". Wrapped in the separating underscores, this gives "_______etc_x_".
    EXPECT_EQ(files.filter(QStringLiteral("_______etc_x_")).size(), 1) << "a title is never a path";

    PrintJob once{&report, {}, "Чек"};
    EXPECT_EQ(backend.print(dir.filePath("plain.pdf"), once), "");
    // Printing twice to a path without "*" overwrites it, so only one plain*.pdf exists.
    EXPECT_EQ(backend.print(dir.filePath("plain.pdf"), once), "");
    EXPECT_EQ(QDir(dir.path()).entryList({"plain*.pdf"}, QDir::Files).size(), 1);
}

TEST(ReportEngine, AFiscalServicesReportKeepsItsFontSizeAndText)
{
    QTemporaryDir dir;
    Report report;
    QString error;
    const QString text = "X-ОТЧЕТ\nСмена №          3\n<b>Наличные в кассе</b>   1500.00";
    // The font name carries a quote, a semicolon and a colon, and the size is 7 pt.
    ASSERT_TRUE(fill_service_report(report, "webKassaXZReport", dir.path(), "DejaVu Sans Mono';color:red", 7, text,
                                    &error))
        << error.toStdString();
    EXPECT_TRUE(report.html().contains("font-size:7pt")) << report.html().toStdString();
    // The quote, ";" and ":" are removed, so the name cannot close the CSS value and add
    // "color:red".
    EXPECT_TRUE(report.html().contains("font-family:'DejaVu Sans Monocolorred'")) << "the font name stays a name";

    // The report is refilled with a well-formed font name before the export that is checked.
    ASSERT_TRUE(fill_service_report(report, "webKassaXZReport", dir.path(), "DejaVu Sans Mono", 7, text, &error));
    const QString pdf = dir.filePath("xz.pdf");
    ASSERT_TRUE(report.export_pdf(pdf, &error)) << error.toStdString();
    const QString paper = pdf_text(pdf, false);
    EXPECT_TRUE(paper.contains("X-ОТЧЕТ")) << paper.toStdString();
    // The service's own spacing is kept, and its text is never markup.
    EXPECT_TRUE(paper.contains(QRegularExpression("Смена № {6,}3"))) << paper.toStdString();
    EXPECT_TRUE(paper.contains("<b>Наличные в кассе</b>"));
    QProcess fonts;
    // pdffonts lists the fonts the PDF uses, and DejaVuSansMono must be among them. The test waits
    // up to 30 s for the tool.
    fonts.start("pdffonts", {pdf});
    ASSERT_TRUE(fonts.waitForFinished(30000));
    EXPECT_TRUE(fonts.readAllStandardOutput().contains("DejaVuSansMono"));

    // An unknown report name fails to fill.
    EXPECT_FALSE(fill_service_report(report, "noSuchReport", dir.path(), "DejaVu Sans Mono", 7, text, &error));
}
