#pragma once

#include "StickerGoods.h"

#include <QDialog>

class AppContext;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class TDM_PRINT;

// The label screen "Печать этикеток": find an item, choose one of its
// barcodes, the price list, the number of copies and the label type, and
// print the labels on the label printer.
class TFM_PRINT_STICKER : public QDialog
{
    Q_OBJECT
public:
    TFM_PRINT_STICKER(AppContext& ctx, TDM_PRINT& print, QWidget* parent = nullptr);

    // The printer the labels go to: stickerPrinter, else the system's default.
    QString label_printer() const;
    // Prints the chosen barcode; the answer is what was shown (empty when printed).
    QString print_chosen();

    QLineEdit* search_field() const { return search_; }
    QTableWidget* goods() const { return goods_; }
    QTableWidget* barcodes() const { return barcodes_; }

private:
    void fill_goods();
    void fill_barcodes();

    AppContext& ctx_;
    TDM_PRINT& print_;
    StickerGoods source_;
    QList<StickerGoods::Item> items_;
    QList<StickerGoods::Barcode> codes_;
    QLineEdit* search_ = nullptr;
    QComboBox* price_list_ = nullptr;
    QComboBox* label_type_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QTableWidget* goods_ = nullptr;
    QTableWidget* barcodes_ = nullptr;
};
