/*
 * Makes a paper document out of an HTML template with mustache tags, then paints it to printers,
 * PDF files or preview images. Loading scans the template once for named blocks, barcode image
 * objects and paper meta tags. The setters record variables, visibility, block overrides, barcode
 * texts and datasets, and each one drops the cached layout. prepare() then builds the mustache
 * data, renders the HTML with overrides spliced into the blocks, and lays it out at 96 pixels per
 * inch. Every output calls prepare() first, so a change made after a print is laid out again on
 * the next output.
 */
#include "Report.h"

#include "Barcodes.h"

#include <kainjow/mustache.hpp>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <cmath>

namespace {

namespace mustache = kainjow::mustache;

// Documents are laid out in pixels of 96 per inch and scaled to the device.
constexpr double kLayoutDpi = 96.0;
// At 96 px per inch, 80 mm is 80 / 25.4 * 96, about 302.4 px.
double mm_to_px(double mm) { return mm / 25.4 * kLayoutDpi; }
double px_to_mm(double px) { return px / kLayoutDpi * 25.4; }

std::string utf8(const QString& text) { return text.toStdString(); }

// Values go into the HTML as text: markup characters escaped, line breaks kept.
std::string escape_value(const std::string& value)
{
    // toHtmlEscaped leaves the apostrophe as it is, so it is escaped separately to keep a value
    // from ending a single-quoted attribute. "\r\n" is replaced before the single characters so it
    // gives one break, not two.
    QString text = QString::fromStdString(value).toHtmlEscaped();
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\r'), QStringLiteral("<br/>"));
    return utf8(text);
}

QRegularExpression section_open(const QString& name)
{
    // Matches both a normal and an inverted opening tag, with spaces allowed. The name is
    // regex-escaped so it matches literally.
    return QRegularExpression(QStringLiteral("\\{\\{\\s*[#^]\\s*") + QRegularExpression::escape(name)
                              + QStringLiteral("\\s*\\}\\}"));
}

QRegularExpression section_close(const QString& name)
{
    return QRegularExpression(QStringLiteral("\\{\\{\\s*/\\s*") + QRegularExpression::escape(name)
                              + QStringLiteral("\\s*\\}\\}"));
}

mustache::data row_data(const ReportRow& row)
{
    mustache::data object(mustache::data::type::object);
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        object.set(utf8(it.key()), utf8(it.value()));
    return object;
}

QImage blank_image()
{
    // Takes the place of a barcode with no text or one that fails to render, so its img still has
    // an image behind it.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

Report::Report() = default;
Report::~Report() = default;

QStringList Report::template_dirs(const QString& data_dir)
{
    QStringList dirs;
    // The data folder comes first, so a workstation's own template of a stem wins over the
    // program's.
    if (!data_dir.isEmpty())
        dirs << QDir(data_dir).filePath(QStringLiteral("reports"));
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        dirs << program.filePath(QStringLiteral("reports"));
        // An installed program (<prefix>/bin) has them under <prefix>/share.
        dirs << QDir::cleanPath(program.filePath(QStringLiteral("../share/zerimo/reports")));
    }
#ifdef ZERIMO_REPORTS_DIR
    dirs << QStringLiteral(ZERIMO_REPORTS_DIR);
#endif
    // removeDuplicates keeps the first occurrence, so the search order holds when two entries are
    // the same folder.
    dirs.removeDuplicates();
    return dirs;
}

QString Report::find_template(const QString& stem, const QString& data_dir)
{
    // A stem is a plain file name: nothing from outside can point elsewhere.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    // A stem such as "../x" or "a.b" fails here, and load() reports the template as not found.
    if (!plain.match(stem).hasMatch())
        return {};
    for (const QString& dir : template_dirs(data_dir)) {
        const QString path = QDir(dir).filePath(stem + file_extension());
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

bool Report::load(const QString& stem, const QString& data_dir, QString* error)
{
    const QString path = find_template(stem, data_dir);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Не найден шаблон \"%1%2\" в папке reports").arg(stem, file_extension());
        return false;
    }
    return load_file(path, error);
}

bool Report::load_file(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть шаблон \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    const bool ok = load_text(QString::fromUtf8(file.readAll()), error);
    // Set after load_text(), which clears path_.
    path_ = path;
    return ok;
}

bool Report::load_text(const QString& source, QString* error)
{
    path_.clear();
    source_ = source;
    variables_.clear();
    visible_.clear();
    overrides_.clear();
    barcode_texts_.clear();
    datasets_.clear();
    group_fields_.clear();
    html_.clear();
    document_.reset();
    // Objects and paper settings are scanned before the syntax check. If the check fails, the
    // objects are cleared with the source, and layout() then refuses an empty source.
    scan_objects();

    // Parsed only to check the syntax; the real rendering happens in layout() with the overrides
    // spliced in.
    mustache::mustache check(utf8(source_));
    if (!check.is_valid()) {
        if (error)
            *error = QStringLiteral("Ошибка в шаблоне: ") + QString::fromStdString(check.error_message());
        source_.clear();
        blocks_.clear();
        barcode_kinds_.clear();
        return false;
    }
    return true;
}

void Report::scan_objects()
{
    blocks_.clear();
    barcode_kinds_.clear();
    // Only names of letters, digits and '_' count as blocks, and inverted sections count as well.
    static const QRegularExpression section(QStringLiteral("\\{\\{\\s*[#^]\\s*([A-Za-z0-9_]+)\\s*\\}\\}"));
    for (auto it = section.globalMatch(source_); it.hasNext();)
        blocks_.insert(it.next().captured(1));
    static const QRegularExpression image(
        QStringLiteral("src\\s*=\\s*[\"'](code128|ean13|qr|barcode|product):([A-Za-z0-9_]+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = image.globalMatch(source_); it.hasNext();) {
        const auto m = it.next();
        // For src="QR:Barcode2D1" the object Barcode2D1 gets the kind "qr". If the same name
        // appears twice, the later kind replaces the earlier one.
        barcode_kinds_.insert(m.captured(2), m.captured(1).toLower());
    }

    // Each load starts from an 80 mm roll with a 2 mm margin, whatever the previous template set.
    paper_width_mm_ = 80;
    paper_height_mm_ = 0;
    margin_mm_ = 2;
    static const QRegularExpression meta(
        QStringLiteral("<meta\\s+name\\s*=\\s*[\"'](paper|margin)[\"']\\s+content\\s*=\\s*[\"']([^\"']*)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression label_size(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*x\\s*(\\d+(?:\\.\\d+)?)\\s*mm$"));
    // Meta tags apply in template order. A margin given after "a4" keeps its value, while "a4"
    // given after a margin resets it to 10 mm. The pattern needs name before content.
    for (auto it = meta.globalMatch(source_); it.hasNext();) {
        const auto m = it.next();
        const QString value = m.captured(2).trimmed().toLower();
        if (m.captured(1).toLower() == QLatin1String("margin")) {
            bool ok = false;
            const double mm = value.toDouble(&ok);
            if (ok && mm >= 0)
                margin_mm_ = mm;
        } else if (value == QLatin1String("a4")) {
            paper_width_mm_ = 210;
            paper_height_mm_ = 297;
            margin_mm_ = 10;
        } else if (const auto label = label_size.match(value); label.hasMatch()) {
            // A label: a page of its own width and height per copy.
            const double width = label.captured(1).toDouble(), height = label.captured(2).toDouble();
            // "58x40mm" gives 58 mm by 40 mm pages. A label out of range, such as "300x500mm",
            // still takes this branch and changes nothing.
            if (width >= 20 && width <= 300 && height >= 15 && height <= 400) {
                paper_width_mm_ = width;
                paper_height_mm_ = height;
            }
        } else if (value.endsWith(QLatin1String("mm"))) {
            // "58mm" sets only the width, so an earlier label or A4 height stays. Widths outside
            // 30 to 300 mm are ignored.
            const double mm = value.chopped(2).toDouble();
            if (mm >= 30 && mm <= 300)
                paper_width_mm_ = mm;
        }
    }
}

void Report::set_variable(const QString& name, const QString& value)
{
    variables_.insert(name, value);
    // Dropping the cached document makes the next output lay out again; every setter below does
    // the same.
    document_.reset();
}

bool Report::has_object(const QString& name) const { return blocks_.contains(name) || barcode_kinds_.contains(name); }

namespace {
bool missing(const QString& name, QString* error)
{
    if (error)
        *error = QStringLiteral("Не найден объект %1 в шаблоне").arg(name);
    return false;
}
} // namespace

bool Report::set_visible(const QString& name, bool visible, QString* error)
{
    if (!blocks_.contains(name))
        return missing(name, error);
    visible_.insert(name, visible);
    document_.reset();
    return true;
}

bool Report::set_object_text(const QString& name, const QString& text, QString* error)
{
    if (!blocks_.contains(name))
        return missing(name, error);
    // operator[] creates the Override on first use, so a block's text, size and family overrides
    // add up.
    overrides_[name].has_text = true;
    overrides_[name].text = text;
    document_.reset();
    return true;
}

bool Report::set_font_size(const QString& name, double points, QString* error)
{
    if (!blocks_.contains(name))
        return missing(name, error);
    overrides_[name].font_points = points;
    document_.reset();
    return true;
}

bool Report::set_font_family(const QString& name, const QString& family, QString* error)
{
    if (!blocks_.contains(name))
        return missing(name, error);
    QString safe;
    // The family goes into a single-quoted style attribute, so only these characters are kept:
    // "Arial'; x" becomes "Arial x".
    for (const QChar c : family)
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
    overrides_[name].font_family = safe.trimmed();
    document_.reset();
    return true;
}

bool Report::set_barcode(const QString& name, const QString& text, QString* error)
{
    if (!barcode_kinds_.contains(name))
        return missing(name, error);
    barcodes::Symbology symbology;
    barcodes::symbology_from_name(barcode_kinds_.value(name), &symbology);
    QString failure;
    // An empty text is accepted and shows a blank image. Any other text is rendered once here, so
    // a text the symbology refuses fails now and not silently at layout.
    if (!text.isEmpty() && barcodes::render(symbology, text, &failure).isNull()) {
        if (error)
            *error = QStringLiteral("Штрихкод %1: %2").arg(name, failure);
        return false;
    }
    barcode_texts_.insert(name, text);
    document_.reset();
    return true;
}

void Report::bind_dataset(const QString& name, const ReportDataset& rows)
{
    datasets_.insert(name, rows);
    // Rebinding a name as a plain dataset removes any grouping it had before.
    group_fields_.remove(name);
    document_.reset();
}

void Report::bind_grouped_dataset(const QString& name, const QString& group_field, const ReportDataset& rows)
{
    datasets_.insert(name, rows);
    group_fields_.insert(name, group_field);
    document_.reset();
}

// The template with the program's replacements of block texts and fonts.
// A replaced text becomes a variable of its own, so it is escaped like any value.
QString Report::expanded_source() const
{
    QString source = source_;
    for (auto it = overrides_.cbegin(); it != overrides_.cend(); ++it) {
        // Only the first occurrence of a block is changed. A block with no matching close tag is
        // left as it is.
        const auto open = section_open(it.key()).match(source);
        if (!open.hasMatch())
            continue;
        const auto close = section_close(it.key()).match(source, open.capturedEnd());
        if (!close.hasMatch())
            continue;
        QString inner = source.mid(open.capturedEnd(), close.capturedStart() - open.capturedEnd());
        // The replacement text becomes the variable {{__text_name}}, so escape_value() applies to
        // it. The font-size span wraps it, and the family span goes outermost.
        if (it->has_text)
            inner = QStringLiteral("{{__text_") + it.key() + QStringLiteral("}}");
        if (it->font_points > 0)
            inner = QStringLiteral("<span style=\"font-size:%1pt\">").arg(it->font_points) + inner
                    + QStringLiteral("</span>");
        if (!it->font_family.isEmpty())
            inner = QStringLiteral("<span style=\"font-family:'%1'\">").arg(it->font_family) + inner
                    + QStringLiteral("</span>");
        // Each match is made on the current source, so earlier replacements cannot shift these
        // positions.
        source.replace(open.capturedEnd(), close.capturedStart() - open.capturedEnd(), inner);
    }
    return source;
}

bool Report::prepare(QString* error)
{
    if (document_)
        return true;
    return layout(error);
}

bool Report::layout(QString* error)
{
    if (source_.isEmpty()) {
        if (error)
            *error = QStringLiteral("Шаблон не загружен");
        return false;
    }
    mustache::data root(mustache::data::type::object);
    for (auto it = variables_.cbegin(); it != variables_.cend(); ++it) {
        // A block named after a variable is shown only while the variable has a text.
        if (it.value().isEmpty() && blocks_.contains(it.key()))
            root.set(utf8(it.key()), false);
        else
            root.set(utf8(it.key()), utf8(it.value()));
    }
    for (const QString& block : blocks_) {
        // Every other block gets its visibility flag, true unless set_visible() said otherwise. A
        // block whose name is also a variable or dataset ignores that flag.
        if (!datasets_.contains(block) && !variables_.contains(block))
            root.set(utf8(block), visible_.value(block, true));
    }
    for (auto it = overrides_.cbegin(); it != overrides_.cend(); ++it) {
        if (it->has_text)
            root.set(utf8(QStringLiteral("__text_") + it.key()), utf8(it->text));
    }
    for (auto it = datasets_.cbegin(); it != datasets_.cend(); ++it) {
        mustache::data list(mustache::data::type::list);
        const QString group_field = group_fields_.value(it.key());
        if (group_field.isEmpty()) {
            for (const ReportRow& row : it.value())
                list.push_back(row_data(row));
        } else {
            // Rows whose group field holds A, B, A make two groups in order of first appearance: A
            // with rows 1 and 3, then B with row 2. Each group is an object with that field and a
            // "rows" list. Rows without the field group under an empty key.
            QStringList order;
            QHash<QString, ReportDataset> groups;
            for (const ReportRow& row : it.value()) {
                const QString key = row.value(group_field);
                if (!groups.contains(key))
                    order << key;
                groups[key].append(row);
            }
            for (const QString& key : order) {
                mustache::data group(mustache::data::type::object);
                group.set(utf8(group_field), utf8(key));
                mustache::data rows(mustache::data::type::list);
                for (const ReportRow& row : groups.value(key))
                    rows.push_back(row_data(row));
                group.set("rows", rows);
                list.push_back(group);
            }
        }
        root.set(utf8(it.key()), list);
    }

    // Checked again because the spliced text is not the source that load_text() checked.
    mustache::mustache tmpl(utf8(expanded_source()));
    if (!tmpl.is_valid()) {
        if (error)
            *error = QStringLiteral("Ошибка в шаблоне: ") + QString::fromStdString(tmpl.error_message());
        return false;
    }
    // escape_value() replaces the library's own escaping for {{name}} tags.
    tmpl.set_custom_escape(escape_value);
    html_ = QString::fromStdString(tmpl.render(root));

    // A 1x1 image at 96 dpi (about 3780 dots per metre) serves as the layout device, so font
    // metrics are in layout pixels whatever the screen is.
    layout_device_ = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    layout_device_->setDotsPerMeterX(int(std::lround(kLayoutDpi / 0.0254)));
    layout_device_->setDotsPerMeterY(int(std::lround(kLayoutDpi / 0.0254)));
    document_ = std::make_unique<QTextDocument>();
    document_->documentLayout()->setPaintDevice(layout_device_.get());
    document_->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    document_->setDocumentMargin(mm_to_px(margin_mm_));
    // Every barcode object gets a resource under the URL its img src uses, such as
    // "qr:Barcode2D1", and these are all added before setHtml.
    for (auto it = barcode_kinds_.cbegin(); it != barcode_kinds_.cend(); ++it) {
        barcodes::Symbology symbology;
        barcodes::symbology_from_name(it.value(), &symbology);
        const QString text = barcode_texts_.value(it.key());
        QImage image = text.isEmpty() ? QImage() : barcodes::render(symbology, text, nullptr);
        document_->addResource(QTextDocument::ImageResource, QUrl(it.value() + QLatin1Char(':') + it.key()),
                               image.isNull() ? blank_image() : image);
    }
    document_->setHtml(html_);
    const double width_px = mm_to_px(paper_width_mm_);
    // A roll keeps its width and takes the content's height as its single page. Labels and A4 get
    // a fixed page size, and QTextDocument paginates them.
    if (roll_paper()) {
        document_->setTextWidth(width_px);
        page_height_px_ = document_->size().height();
    } else {
        page_height_px_ = mm_to_px(paper_height_mm_);
        document_->setPageSize(QSizeF(width_px, page_height_px_));
    }
    return true;
}

QString Report::plain_text()
{
    return prepare(nullptr) ? document_->toPlainText() : QString();
}

int Report::page_count()
{
    if (!prepare(nullptr))
        return 0;
    return roll_paper() ? 1 : document_->pageCount();
}

QSizeF Report::page_size_mm()
{
    if (!prepare(nullptr))
        return {};
    // A roll's height is rounded up to a whole millimetre plus 1: 500 px is about 132.3 mm, which
    // becomes 134 mm.
    return QSizeF(paper_width_mm_, roll_paper() ? std::ceil(px_to_mm(page_height_px_)) + 1 : paper_height_mm_);
}

bool Report::paint(QPagedPaintDevice& device, QString* error)
{
    if (!prepare(error))
        return false;
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = QStringLiteral("Не удалось начать печать");
        return false;
    }
    // A 600 dpi device scales the 96 dpi layout by 6.25.
    const double scale = device.logicalDpiX() / kLayoutDpi;
    const double width_px = mm_to_px(paper_width_mm_);
    const int pages = page_count();
    for (int page = 0; page < pages; ++page) {
        // A new device page is started only between pages; the first one comes from begin().
        if (page > 0 && !device.newPage()) {
            if (error)
                *error = QStringLiteral("Не удалось начать новую страницу");
            return false;
        }
        painter.save();
        painter.scale(scale, scale);
        // Each device page shows one band of the document, page_height_px_ tall. The document is
        // moved up by earlier pages and clipped to that band.
        painter.translate(0, -page * page_height_px_);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * page_height_px_, width_px, page_height_px_);
        painter.setClipRect(context.clip);
        document_->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return true;
}

bool Report::export_pdf(const QString& path, QString* error)
{
    if (!prepare(error))
        return false;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("Не удалось создать папку ") + info.absolutePath();
        return false;
    }
    {
        // The scope destroys the writer so the file is finished before the size check below.
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(page_size_mm(), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(info.completeBaseName());
        writer.setCreator(QStringLiteral("Zerimo Front"));
        if (!paint(writer, error))
            return false;
    }
    // A missing or empty file counts as a failure even when painting reported success.
    if (!QFileInfo(path).exists() || QFileInfo(path).size() == 0) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл ") + path;
        return false;
    }
    return true;
}

QList<QImage> Report::preview_pages(int dpi)
{
    QList<QImage> pages;
    if (!prepare(nullptr))
        return pages;
    const double scale = dpi / kLayoutDpi;
    const double width_px = mm_to_px(paper_width_mm_);
    // page_count() calls prepare() every time, which returns at once while the layout is cached.
    for (int page = 0; page < page_count(); ++page) {
        // For an 80 mm roll at 150 dpi: 302.4 px * 1.5625 gives 472.4, which rounds up to 473 px
        // wide.
        QImage image(int(std::ceil(width_px * scale)), int(std::ceil(page_height_px_ * scale)),
                     QImage::Format_RGB32);
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(scale, scale);
        painter.translate(0, -page * page_height_px_);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * page_height_px_, width_px, page_height_px_);
        painter.setClipRect(context.clip);
        document_->documentLayout()->draw(&painter, context);
        painter.end();
        pages << image;
    }
    return pages;
}
