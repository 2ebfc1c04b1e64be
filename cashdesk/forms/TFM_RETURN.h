#pragma once

#include <QDialog>

class AppContext;
class OrderReturn;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// "Возврат": the search page (day, receipt number, optional time) and the
// return page (the receipt's lines, the lines returned, the arrows between
// them, "Принять"). All rules live in OrderReturn; this form lays out the
// controls and forwards the presses.
class TFM_RETURN : public QDialog
{
    Q_OBJECT
public:
    TFM_RETURN(AppContext& ctx, OrderReturn& logic, QWidget* parent = nullptr);

    // The controls, for tests.
    QDateEdit* date_edit() const { return date_; }
    QPushButton* number_button() const { return number_; }
    QPushButton* hours_button() const { return hours_; }
    QPushButton* minutes_button() const { return minutes_; }
    QTableWidget* source_grid() const { return source_grid_; }
    QTableWidget* return_grid() const { return return_grid_; }
    QStackedWidget* pages() const { return pages_; }

    void set_number(const QString& number);
    void set_time(const QString& hours, const QString& minutes);
    void next();     // "Далее"
    void to_return(); // the arrow to the return
    void to_source(); // the arrow back
    void accept_return(); // "Принять"
    void back();     // "Назад"
    void note();     // "Примечание к счету"

private:
    QPushButton* button(const QString& name, const QString& text, QWidget* parent);
    // A keypad entry of at most two characters, a single one with a leading "0".
    void ask_two_digits(QPushButton* field, const QString& caption);
    void refresh();

    AppContext& ctx_;
    OrderReturn& logic_;
    QStackedWidget* pages_ = nullptr;
    QDateEdit* date_ = nullptr;
    QPushButton* number_ = nullptr;
    QPushButton* hours_ = nullptr;
    QPushButton* minutes_ = nullptr;
    QTableWidget* source_grid_ = nullptr;
    QTableWidget* return_grid_ = nullptr;
    QLabel* receipt_label_ = nullptr;
    QLabel* percents_label_ = nullptr;
    QLabel* source_total_ = nullptr;
    QLabel* source_note_ = nullptr;
    QLabel* return_total_ = nullptr;
    QLabel* return_note_ = nullptr;
    QPushButton* accept_button_ = nullptr;
};
