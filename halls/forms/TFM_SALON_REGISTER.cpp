/*
 * Shows a master's receipt registration: a barcode box, two tables and caption labels, all filled
 * from a SalonRegister that the dialog only references. The register is refreshed once on opening.
 * After that, show_all repaints every label and the receipts table from its answers, and
 * show_lines fills the lines table for the receipt in the current row. A scan redraws only when
 * the register reports the receipt as claimed. show_salon_register builds the register on the
 * stack, so it lives exactly as long as the modal dialog.
 */
#include "TFM_SALON_REGISTER.h"

#include "AppContext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds a read-only table where a tap selects one whole row; rows are 60 pixels tall for touch
// and the row-number header is hidden.
QTableWidget* table(const QString& name, const QStringList& captions, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(captions.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(captions);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(60);
    // The first column (number, name) takes the room the others leave.
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    return t;
}

// Writes cells from left to right into a row that must already exist, so callers set the row count
// first.
void put_row(QTableWidget* t, int row, const QStringList& cells)
{
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(cells.at(c)));
}

QLabel* label(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

} // namespace

TFM_SALON_REGISTER::TFM_SALON_REGISTER(SalonRegister& reg, QWidget* parent) : QDialog(parent), reg_(reg)
{
    setObjectName(QStringLiteral("TFM_SALON_REGISTER"));
    setWindowTitle(QStringLiteral("Регистрация чеков"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    auto* header = new QGridLayout;
    header->addWidget(new QLabel(QStringLiteral("Ввод штрихкодов чеков:"), this), 0, 0);
    barcode_ = new QLineEdit(this);
    barcode_->setObjectName(QStringLiteral("edit_barcode"));
    barcode_->setMinimumHeight(56);
    header->addWidget(barcode_, 0, 1);
    employee_ = label(this, QStringLiteral("lbl_employee"));
    service_percent_ = label(this, QStringLiteral("lbl_service_percent"));
    item_percent_ = label(this, QStringLiteral("lbl_item_percent"));
    employee_->setProperty("role", "caption");
    header->addWidget(employee_, 1, 0, 1, 2);
    auto* percents = new QHBoxLayout;
    percents->addWidget(service_percent_, 1);
    percents->addWidget(item_percent_, 1);
    header->addLayout(percents, 2, 0, 1, 2);
    header->setColumnStretch(1, 1);
    column->addLayout(header);

    receipts_ = table(QStringLiteral("grid_receipts"),
                      {QStringLiteral("Номер"), QStringLiteral("Сумма"), QStringLiteral("Дата создания"), QStringLiteral("Дата регистрации")},
                      this);
    lines_ = table(QStringLiteral("grid_lines"),
                   {QStringLiteral("Наименование"), QStringLiteral("Сумма"), QStringLiteral("Тип"), QStringLiteral("Входит в состав"),
                    QStringLiteral("%")},
                   this);
    column->addWidget(receipts_, 1);
    column->addWidget(lines_, 1);

    auto* totals = new QGridLayout;
    materials_ = label(this, QStringLiteral("lbl_materials"));
    services_ = label(this, QStringLiteral("lbl_services"));
    goods_ = label(this, QStringLiteral("lbl_goods"));
    earned_ = label(this, QStringLiteral("lbl_earned"));
    total_ = label(this, QStringLiteral("lbl_total"));
    earned_->setProperty("role", "caption");
    total_->setProperty("role", "caption");
    totals->addWidget(materials_, 0, 0);
    totals->addWidget(services_, 0, 1);
    totals->addWidget(goods_, 0, 2);
    totals->addWidget(earned_, 1, 0, 1, 2);
    totals->addWidget(total_, 1, 2);
    column->addLayout(totals);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    close->setMinimumHeight(64);
    close->setAutoDefault(false);
    column->addWidget(close);

    // The box's text is read when Enter comes and passed to scan, which clears the box only after
    // taking it.
    connect(barcode_, &QLineEdit::returnPressed, this, [this] { scan(barcode_->text()); });
    // Choosing another receipt repaints the lines table for it.
    connect(receipts_, &QTableWidget::itemSelectionChanged, this, &TFM_SALON_REGISTER::show_lines);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Refreshed before the first show_all so the tables open with current data, not whatever the
    // register held when it was built.
    reg_.refresh();
    show_all();
    barcode_->setFocus();
}

void TFM_SALON_REGISTER::scan(const QString& barcode)
{
    // Cleared before scanning so the next code goes into an empty box, whatever this scan's
    // result.
    barcode_->clear();
    // Any result other than Claimed leaves the tables and labels as they are.
    if (reg_.scan(barcode) == ClaimResult::Claimed)
        show_all();
    // Focus returns to the box so codes can be entered one after another without a tap.
    barcode_->setFocus();
}

void TFM_SALON_REGISTER::show_all()
{
    employee_->setText(reg_.employee_caption());
    service_percent_->setText(reg_.service_percent_caption());
    item_percent_->setText(reg_.item_percent_caption());
    const QList<SalonReceipt>& receipts = reg_.receipts();
    // The row count is set first so that put_row writes into rows that exist.
    receipts_->setRowCount(int(receipts.size()));
    for (int i = 0; i < receipts.size(); ++i) {
        const SalonReceipt& r = receipts.at(i);
        put_row(receipts_, i, {QString::number(r.idout), r.total_text, r.created, r.registered});
    }
    const SalonTotals& t = reg_.totals();
    materials_->setText(t.materials);
    services_->setText(t.services);
    goods_->setText(t.goods);
    earned_->setText(t.earned);
    total_->setText(t.receipts);
    // Making the first receipt current shows its lines through the selection signal.
    if (!receipts.isEmpty())
        receipts_->setCurrentCell(0, 0);
    // Also called directly, because the selection signal does not fire when the list is empty or
    // row 0 was already current. With no receipts, this empties the lines table.
    show_lines();
}

void TFM_SALON_REGISTER::show_lines()
{
    const int row = receipts_->currentRow();
    // With no current row (-1), or a row past the register's list, the lines table is emptied
    // instead of reading outside the list.
    if (row < 0 || row >= reg_.receipts().size()) {
        lines_->setRowCount(0);
        return;
    }
    // Lines are looked up by the receipt's order id, not by the number shown in the first column.
    const QList<SalonReceiptLine> lines = reg_.lines(reg_.receipts().at(row).order_id);
    lines_->setRowCount(int(lines.size()));
    for (int i = 0; i < lines.size(); ++i) {
        const SalonReceiptLine& l = lines.at(i);
        put_row(lines_, i, {l.name, l.amount, l.type, l.part_of, l.percent});
    }
}

void show_salon_register(AppContext& ctx, QWidget* parent)
{
    SalonRegister reg(ctx);
    TFM_SALON_REGISTER form(reg, parent);
    // A full-screen parent makes the register full screen, any other parent lends its size, and
    // without a parent the dialog keeps its own size.
    if (parent && parent->isFullScreen())
        form.setWindowState(Qt::WindowFullScreen);
    else if (parent)
        form.resize(parent->size());
    form.exec();
}
