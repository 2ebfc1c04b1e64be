#pragma once

#include "JournalPlanner.h"

#include <QDialog>
#include <functional>

class AppContext;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimeEdit;

// The booking day planner: one column per object or master, one row per
// slot of the window; each booking drawn over its slots in its colour. A
// tap on a booking opens it; a right-click on a range or "Создать запись"
// proposes a new one.
class TFM_JOURNAL : public QDialog
{
public:
    TFM_JOURNAL(AppContext& ctx, JournalPlanner& planner, QWidget* parent = nullptr);

    // Opens the editor on a stored record (id > 0) or on a proposal (id 0);
    // true when a record was saved or deleted. Filled by the opener.
    std::function<bool(int record_id, const JournalProposal& proposal)> open_editor;

    void redraw();
    QTableWidget* grid() const { return grid_; }
    // "Создать запись": the selected range, or the default proposal.
    void create_record();
    // A tap on a cell: the booking drawn there opens.
    void cell_tapped(int row, int column);

private:
    void propose_selected();
    void edit(int record_id, const JournalProposal& proposal);
    QPushButton* button(const QString& text, const QString& name, const char* role = "secondary");

    AppContext& ctx_;
    JournalPlanner& planner_;
    QTableWidget* grid_ = nullptr;
    QDateEdit* day_ = nullptr;
    QTimeEdit* from_ = nullptr;
    QTimeEdit* to_ = nullptr;
    QComboBox* slot_ = nullptr;
    QComboBox* scale_ = nullptr;
    QPushButton* page_back_ = nullptr;
    QPushButton* page_forward_ = nullptr;
    QLabel* empty_ = nullptr;
    bool changed_ = false;
};

// What the journal's screens are opened with.
struct JournalServices
{
    AppContext& ctx;
    // Runs a user-script hook ("BeforeJournalRecordSave"); empty: none.
    std::function<void(const QString& hook, const QString& json)> run_hook;
    // Opens the sales screen on a booked table for the booking's client; the order's id.
    std::function<int(int table_id, int client_id)> open_order;
};

// Opens the journal in mode "bs" or "game", maximised over `parent`; true
// when it closed after a record was saved or deleted.
bool show_journal(JournalServices& services, const QString& mode, QWidget* parent);
// The desk's "Бронирование" and the sales screen's "Журнал": the point
// password pwdclient first ("Не верный пароль!" for 1500 ms when wrong).
bool show_journal_with_password(JournalServices& services, QWidget* parent);
