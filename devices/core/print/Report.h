#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>

class QPagedPaintDevice;
class QTextDocument;

// One row of a dataset: field name -> text as the document shows it.
using ReportRow = QMap<QString, QString>;
using ReportDataset = QList<ReportRow>;

// A paper document made from a template file of the "reports" folder.
//
// Templates are HTML with mustache tags, laid out by QTextDocument:
//   {{name}}                      a text variable (values are taken as they are
//                                 and escaped for HTML; line breaks are kept)
//   {{#memo19}}...{{/memo19}}     a named block: shown or hidden, its text or
//                                 font size replaced by the program
//   {{#f_data_set}}...{{/f_data_set}}  a dataset, repeated once per row, with
//                                 the row's fields as {{item_name}} etc.
//   <img src="qr:Barcode2D1" width="120" height="120">  a barcode object
//                                 (code128:, ean13:, qr: or product:, a
//                                 goods code by its digits) whose text the program sets
//   <meta name="paper" content="80mm">  the paper: 80mm or 58mm roll (one page
//                                 as long as the content), A4 pages, or labels
//                                 of a fixed size ("58x40mm")
//
// A Report holds one document at a time: load, fill, then print or export.
class Report
{
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The folders a template is looked for in, in order: "reports" in the
    // data folder, beside the executable, then the one the build shipped.
    static QStringList template_dirs(const QString& data_dir);
    // The template file of `stem` ("schet", "fiscschet_58"); empty when none exists.
    static QString find_template(const QString& stem, const QString& data_dir);
    static QString file_extension() { return QStringLiteral(".html"); }

    // Loads a template; every earlier value, visibility and dataset is dropped.
    bool load(const QString& stem, const QString& data_dir, QString* error);
    bool load_file(const QString& path, QString* error);
    bool load_text(const QString& source, QString* error);
    QString template_path() const { return path_; }

    void set_variable(const QString& name, const QString& value);
    QString variable(const QString& name) const { return variables_.value(name); }

    // Named objects: the template's blocks and barcode objects.
    bool has_object(const QString& name) const;
    // Each fails (false, with the reason) when the template has no such object.
    bool set_visible(const QString& name, bool visible, QString* error);
    bool set_object_text(const QString& name, const QString& text, QString* error);
    bool set_font_size(const QString& name, double points, QString* error);
    // The font of a block; only letters, digits, spaces, '-' and '_' of the name are kept.
    bool set_font_family(const QString& name, const QString& family, QString* error);
    bool set_barcode(const QString& name, const QString& text, QString* error);

    // Repeats the block `name` once per row.
    void bind_dataset(const QString& name, const ReportDataset& rows);
    // Repeats the block `name` once per value of `group_field` (in the order
    // the values first appear), each with that field and the group's rows as
    // the inner block "rows".
    void bind_grouped_dataset(const QString& name, const QString& group_field, const ReportDataset& rows);

    // Lays the document out; the outputs below prepare it when needed.
    bool prepare(QString* error);
    QString html() const { return html_; }
    QString plain_text();
    int page_count();
    QSizeF page_size_mm();
    bool roll_paper() const { return paper_height_mm_ <= 0; }
    double paper_width_mm() const { return paper_width_mm_; }

    // One picture per page for a preview.
    QList<QImage> preview_pages(int dpi = 150);
    bool export_pdf(const QString& path, QString* error);
    // Paints every page on a device whose page size is page_size_mm() and whose margins are 0.
    bool paint(QPagedPaintDevice& device, QString* error);

private:
    struct Override
    {
        bool has_text = false;
        QString text;
        double font_points = 0;
        QString font_family;
    };
    QString expanded_source() const;
    void scan_objects();
    bool layout(QString* error);

    QString path_;
    QString source_;
    QSet<QString> blocks_;
    QHash<QString, QString> barcode_kinds_; // object name -> symbology name
    QMap<QString, QString> variables_;
    QMap<QString, bool> visible_;
    QHash<QString, Override> overrides_;
    QMap<QString, QString> barcode_texts_;
    QMap<QString, ReportDataset> datasets_;
    QMap<QString, QString> group_fields_;
    double paper_width_mm_ = 80;
    double paper_height_mm_ = 0;
    double margin_mm_ = 2;
    QString html_;
    std::unique_ptr<QImage> layout_device_;
    std::unique_ptr<QTextDocument> document_;
    double page_height_px_ = 0;
};
