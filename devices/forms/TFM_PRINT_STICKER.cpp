/*
 * A label printing screen: a search field and price list filter the goods, the chosen item's
 * barcodes are listed, and the chosen barcode is printed with the chosen copies and label type.
 * StickerGoods supplies price lists, goods and barcodes, and TDM_PRINT does the printing. items_
 * and codes_ hold what the two tables show, row for row, so a table's current row indexes them.
 * Editing the search or changing the price list calls fill_goods, which always ends in
 * fill_barcodes; a new goods selection calls fill_barcodes alone. Errors from StickerGoods and
 * from printing are shown through the port's message.
 */
#include "TFM_PRINT_STICKER.h"

#include "AppContext.h"
#include "TDM_PRINT.h"
#include "UserPort.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds a read-only table that selects one whole row at a time; the first column takes the spare
// width and rows are at least 44 pixels high for touch.
QTableWidget* make_table(const QStringList& headers, const QString& name, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(44);
    table->verticalHeader()->setMinimumSectionSize(44);
    table->setWordWrap(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

} // namespace

TFM_PRINT_STICKER::TFM_PRINT_STICKER(AppContext& ctx, TDM_PRINT& print, QWidget* parent)
    : QDialog(parent), ctx_(ctx), print_(print), source_(ctx)
{
    setObjectName(QStringLiteral("TFM_PRINT_STICKER"));
    setWindowTitle(QStringLiteral("Печать этикеток"));
    setModal(true);
    resize(1000, 700);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Печать этикеток"), this);
    title->setProperty("role", "title");
    column->addWidget(title);

    auto* filters = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edt_search"));
    search_->setPlaceholderText(QStringLiteral("Наименование или штрих-код"));
    search_->setMinimumHeight(48);
    filters->addWidget(search_, 3);
    filters->addWidget(new QLabel(QStringLiteral("Тип цены:"), this));
    price_list_ = new QComboBox(this);
    price_list_->setObjectName(QStringLiteral("cmb_price_type"));
    price_list_->setMinimumHeight(48);
    // Collects the price list error; it is shown only once the whole screen is built.
    QString error;
    for (const StickerGoods::PriceList& list : source_.price_lists(&error))
        price_list_->addItem(list.name, list.id);
    filters->addWidget(price_list_, 2);
    column->addLayout(filters);

    auto* body = new QHBoxLayout;
    goods_ = make_table({QStringLiteral("Наименование"), QStringLiteral("Цена")}, QStringLiteral("grid_goods"), this);
    goods_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    body->addWidget(goods_, 3);
    auto* right = new QVBoxLayout;
    barcodes_ = make_table({QStringLiteral("Штрих-код")}, QStringLiteral("grid_barcodes"), this);
    right->addWidget(barcodes_, 1);
    auto* options = new QGridLayout;
    options->addWidget(new QLabel(QStringLiteral("Количество копий"), this), 0, 0);
    copies_ = new QSpinBox(this);
    copies_->setObjectName(QStringLiteral("spn_copies"));
    copies_->setRange(1, 999);
    copies_->setValue(1);
    copies_->setMinimumHeight(48);
    options->addWidget(copies_, 0, 1);
    options->addWidget(new QLabel(QStringLiteral("Тип этикетки"), this), 1, 0);
    label_type_ = new QComboBox(this);
    label_type_->setObjectName(QStringLiteral("cmb_label_type"));
    // The index of the chosen label type is passed to print_sticker as is, so this order decides
    // which type each entry prints.
    label_type_->addItems({QStringLiteral("Стандартная"), QStringLiteral("Старая\\Новая цена"), QStringLiteral("Уменьшенная")});
    label_type_->setMinimumHeight(48);
    options->addWidget(label_type_, 1, 1);
    right->addLayout(options);
    auto* print_button = new QPushButton(QStringLiteral("Печатать выбранный\nштрих-код"), this);
    print_button->setObjectName(QStringLiteral("btn_print_sticker"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    for (QPushButton* b : {print_button, close}) {
        b->setMinimumHeight(b == print_button ? 80 : 64);
        b->setAutoDefault(false);
        right->addWidget(b);
    }
    body->addLayout(right, 2);
    column->addLayout(body, 1);

    connect(search_, &QLineEdit::textChanged, this, &TFM_PRINT_STICKER::fill_goods);
    // The index the signal carries is dropped; fill_goods reads the current data itself.
    connect(price_list_, &QComboBox::currentIndexChanged, this, &TFM_PRINT_STICKER::fill_goods);
    connect(goods_, &QTableWidget::itemSelectionChanged, this, &TFM_PRINT_STICKER::fill_barcodes);
    // The lambda drops print_chosen's answer; the message has already been shown by then.
    connect(print_button, &QPushButton::clicked, this, [this] { print_chosen(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    if (!error.isEmpty())
        ctx_.port().show_message(error);
    // The first fill runs with an empty search and the first price list.
    fill_goods();
}

QString TFM_PRINT_STICKER::label_printer() const
{
    const QString chosen = ctx_.workplace().stickerPrinter;
    // An empty stickerPrinter in the workplace settings falls back to TDM_PRINT's default printer
    // name.
    return chosen.isEmpty() ? print_.default_printer_name : chosen;
}

void TFM_PRINT_STICKER::fill_goods()
{
    QString error;
    // With no price lists the current data is invalid and toInt() gives 0 as the price list id.
    items_ = source_.find(search_->text(), price_list_->currentData().toInt(), &error);
    if (!error.isEmpty())
        ctx_.port().show_message(QStringLiteral("Ошибка при поиске товаров! ") + error);
    goods_->setRowCount(int(items_.size()));
    for (int r = 0; r < items_.size(); ++r) {
        goods_->setItem(r, 0, new QTableWidgetItem(items_.at(r).name));
        // The price is shown with two decimals, e.g. 12.5 as "12.50".
        goods_->setItem(r, 1, new QTableWidgetItem(QString::number(items_.at(r).price, 'f', 2)));
    }
    goods_->resizeRowsToContents(); // long names wrap onto more lines
    // The goods rows were replaced, so the barcodes are read again for whatever row is current
    // now.
    fill_barcodes();
}

void TFM_PRINT_STICKER::fill_barcodes()
{
    // Cleared first so that without a valid item row the barcode table ends up empty rather than
    // showing the previous item's codes.
    codes_.clear();
    const int row = goods_->currentRow();
    if (row >= 0 && row < items_.size()) {
        QString error;
        codes_ = source_.barcodes(items_.at(row).id, &error);
        if (!error.isEmpty())
            ctx_.port().show_message(QStringLiteral("Ошибка при чтении штрих-кодов! ") + error);
    }
    barcodes_->setRowCount(int(codes_.size()));
    for (int r = 0; r < codes_.size(); ++r)
        barcodes_->setItem(r, 0, new QTableWidgetItem(codes_.at(r).code));
    barcodes_->resizeRowsToContents();
    // Selecting the first barcode lets a single tap on print work right after choosing an item.
    if (!codes_.isEmpty())
        barcodes_->selectRow(0);
}

QString TFM_PRINT_STICKER::print_chosen()
{
    const int item_row = goods_->currentRow();
    const int code_row = barcodes_->currentRow();
    QString message;
    // Checks in order: an item row, a barcode row, then a non-blank name and a non-zero price;
    // only the first failing check gives the message.
    if (item_row < 0 || item_row >= items_.size())
        message = QStringLiteral("Выберите товар");
    else if (code_row < 0 || code_row >= codes_.size())
        message = QStringLiteral("У товара нет штрих-кода для этикетки");
    else if (items_.at(item_row).name.trimmed().isEmpty() || items_.at(item_row).price == 0)
        message = QStringLiteral("У товара не казано наименование или цена \r\nПечть этикетки невозможна");
    else {
        const StickerGoods::Barcode& code = codes_.at(code_row);
        // The barcode's own owner_id and owner_kind are printed, not the item id, together with
        // the chosen price list, copies, label type and printer.
        message = print_.print_sticker(code.owner_id, code.owner_kind, price_list_->currentData().toInt(), copies_->value(),
                                       label_type_->currentIndex(), label_printer());
    }
    // Both check failures and print errors are shown; the same text is returned, empty when the
    // labels were printed.
    if (!message.isEmpty())
        ctx_.port().show_message(message);
    return message;
}
