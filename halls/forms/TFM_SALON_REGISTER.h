#pragma once

#include "SalonRegister.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableWidget;

// "Регистрация чеков": the master scans the barcodes of his receipts; the
// receipts he registered in the shift, the lines of the chosen one, and
// what he earned.
class TFM_SALON_REGISTER : public QDialog
{
public:
    TFM_SALON_REGISTER(SalonRegister& reg, QWidget* parent = nullptr);

    // Enter in the barcode box.
    void scan(const QString& barcode);
    QTableWidget* receipts() const { return receipts_; }
    QTableWidget* lines() const { return lines_; }

private:
    void show_all();
    void show_lines();

    SalonRegister& reg_;
    QLineEdit* barcode_ = nullptr;
    QLabel* employee_ = nullptr;
    QLabel* service_percent_ = nullptr;
    QLabel* item_percent_ = nullptr;
    QTableWidget* receipts_ = nullptr;
    QTableWidget* lines_ = nullptr;
    QLabel *materials_ = nullptr, *services_ = nullptr, *goods_ = nullptr, *earned_ = nullptr, *total_ = nullptr;
};

// Opens the register as large as `parent`.
void show_salon_register(AppContext& ctx, QWidget* parent);
