/*
 * Shows a Report's preview pages as images stacked in a scroll area, with a print button and a
 * close button. The constructor renders every page once at 110 dpi, and pages_ counts them for
 * page_count. Printing goes through the print_ callback given by the caller: an empty answer means
 * the report went out, any other text is the error. print keeps that answer in last_error_ and
 * writes it, or a success line, into the status label under the pages.
 */
#include "ReportPreviewDialog.h"

#include "Report.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

ReportPreviewDialog::ReportPreviewDialog(Report& report, const QString& title, std::function<QString()> print,
                                         QWidget* parent)
    : QDialog(parent), print_(std::move(print))
{
    setObjectName(QStringLiteral("ReportPreviewDialog"));
    setWindowTitle(title);
    setModal(true);
    // As tall as a page allows, but never past the screen: "Печать" and
    // "Закрыть" stay in reach on a 1024x768 terminal.
    const QRect room = (parent && parent->screen()) ? parent->screen()->availableGeometry()
                       : screen()                   ? screen()->availableGeometry()
                                                    : QRect(0, 0, 1024, 768);
    // Example: with the fallback room of 1024x768 this gives min(760, 1004) = 760 wide and
    // min(900, 728) = 728 high.
    resize(std::min(760, room.width() - 20), std::min(900, room.height() - 40));
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(title, this);
    caption->setProperty("role", "title");
    column->addWidget(caption);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("preview_pages"));
    // The pages widget is resized to the scroll area, so the horizontal centring of the page
    // column takes effect.
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignHCenter);
    auto* pages = new QWidget(scroll);
    pages->setStyleSheet(QStringLiteral("background: #808080;"));
    auto* pages_column = new QVBoxLayout(pages);
    pages_column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // 110 dpi: a receipt roll reads at arm's length, an A4 page fits the width.
    for (const QImage& page : report.preview_pages(110)) {
        auto* picture = new QLabel(pages);
        picture->setPixmap(QPixmap::fromImage(page));
        // Two pixels more than the image make room for the 1-pixel border on each side.
        picture->setFixedSize(page.size() + QSize(2, 2));
        picture->setStyleSheet(QStringLiteral("background: white; border: 1px solid #404040;"));
        pages_column->addWidget(picture, 0, Qt::AlignHCenter);
        // Counts only pages that were actually rendered; page_count reports this.
        ++pages_;
    }
    scroll->setWidget(pages);
    column->addWidget(scroll, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("print_status"));
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto* buttons = new QHBoxLayout();
    auto* print_button = new QPushButton(QStringLiteral("Печать"), this);
    print_button->setObjectName(QStringLiteral("btn_print"));
    print_button->setProperty("role", "primary");
    print_button->setMinimumHeight(64);
    print_button->setAutoDefault(false);
    connect(print_button, &QPushButton::clicked, this, &ReportPreviewDialog::print);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    close->setMinimumHeight(64);
    close->setAutoDefault(false);
    // Close accepts rather than rejects, whether or not anything was printed.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(print_button, 1);
    buttons->addWidget(close, 1);
    column->addLayout(buttons);
}

void ReportPreviewDialog::print()
{
    // Without a callback printing is reported as unavailable, and that text counts as an error.
    last_error_ = print_ ? print_() : QStringLiteral("Печать недоступна");
    status_->setText(last_error_.isEmpty() ? QStringLiteral("Отчет отправлен на печать.") : last_error_);
    // The role property marks the status as a warning only when an error came back; a later
    // success clears it.
    status_->setProperty("role", last_error_.isEmpty() ? "" : "warning");
}
