#pragma once

#include "JournalRecordEditor.h"

#include <QDialog>
#include <functional>

class AppContext;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

// The record editor: a booking of a table ("Стол:", client with
// "Контактный номер:", "Сотрудник:", note, "Цвет записи:") or of a master
// ("Сотрудник:", "Клиент:", note with "Очистить", "Цвет записи:"), with its
// day and times. Accepted when the record was saved or deleted.
class TFM_CREATE_JOURNAL_RECORD : public QDialog
{
public:
    // `open_order` opens the sales screen on the booked table for the
    // record's client and answers the order's id (0 when none was opened);
    // empty: no "Открыть счет".
    TFM_CREATE_JOURNAL_RECORD(AppContext& ctx, JournalRecordEditor& editor,
                              std::function<int(int table_id, int client_id)> open_order = {}, QWidget* parent = nullptr);

private:
    QLineEdit* name_box(const QString& name);
    QListWidget* match_list(const QString& name);
    void show_matches(QListWidget* list, const QList<NameMatch>& matches);
    void save_clicked();
    void delete_clicked();
    void open_order_clicked();
    void take_fields();
    void show_color();
    void show_client();

    AppContext& ctx_;
    JournalRecordEditor& editor_;
    std::function<int(int table_id, int client_id)> open_order_;
    QLineEdit* client_ = nullptr;
    QListWidget* clients_ = nullptr;
    QLabel* phone_ = nullptr;
    QLineEdit* employee_ = nullptr;
    QListWidget* employees_ = nullptr;
    QLineEdit* object_ = nullptr;
    QPlainTextEdit* note_ = nullptr;
    QPushButton* color_ = nullptr;
    QDateEdit* day_ = nullptr;
    QTimeEdit* from_ = nullptr;
    QTimeEdit* to_ = nullptr;
    QList<NameMatch> client_matches_, employee_matches_;
};
