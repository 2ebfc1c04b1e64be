#pragma once

#include "journal_time.h"

#include <QColor>
#include <QList>
#include <QString>
#include <functional>

class AppContext;

// A name offered while typing in the client or employee box.
struct NameMatch
{
    int id = 0;
    QString name;
    QString phone; // clients only
};

// The record editor (TFM_CREATE_JOURNAL_RECORD without its widgets): one
// booking, new or stored, its checks, its save and its removal.
class JournalRecordEditor
{
public:
    static const QString kHookName; // "BeforeJournalRecordSave"

    JournalRecordEditor(AppContext& ctx, QString mode);

    // A new record proposed by the planner.
    void open_new(int employee_id, int object_id, const QDate& day, const QTime& start, const QTime& end);
    // A stored record; false when it is gone or cannot be read (said on the port).
    bool open_existing(int record_id);

    bool is_new() const { return record_id_ == 0; }
    int record_id() const { return record_id_; }
    // A record tied to an employee rather than an object (the salon's masters).
    bool employee_layout() const { return employee_layout_; }
    // In time billing the employee fields are hidden.
    bool employee_fields_shown() const { return mode_ != QLatin1String("game"); }

    // --- the fields ----------------------------------------------------------------
    int employee_id = -1;
    int object_id = -1;
    int client_id = 0;
    QString employee_name, client_name, client_phone, object_name, note;
    QDate day;
    QTime start, end;

    // The colour as stored: a text read back unchanged unless a colour is picked.
    QString color_text() const { return color_text_; }
    QColor shown_color() const;
    void pick_color(const QColor& color);

    // Names beginning with `prefix`, in any case (Cyrillic too).
    QList<NameMatch> matching_clients(const QString& prefix) const;
    QList<NameMatch> matching_employees(const QString& prefix) const;
    void choose_client(const NameMatch& client);
    void choose_employee(const NameMatch& employee);
    void choose_object(int id, const QString& name);
    // A name typed and confirmed: a listed name selects its person; any other
    // text clears that field's choice (and only that one).
    void type_client(const QString& text);
    void type_employee(const QString& text);

    // "Сохранить": the time checks, the required fields, the hook, then the
    // insert or update; another booking of the same object or master at an
    // overlapping time refuses it. True when stored.
    bool save();
    // "Удалить" after "Хотите удалить запись?"; true when removed.
    bool remove();

    // Ties the stored booking to the order opened from it; false (said on the port) on failure.
    bool link_order(int order_id);
    int order_id() const { return order_id_; }

    // The record as the hook "BeforeJournalRecordSave" receives it.
    QString hook_json() const;
    // Runs a user-script hook; its answer and its failure do not stop the save.
    std::function<void(const QString& hook, const QString& json)> run_hook;
    // Called inside the save's transaction once the row is written (tests
    // hold a second workstation's save there).
    std::function<void()> before_commit;

private:
    bool store(QString* error, QString* conflict);
    QString conflicting_booking(const QDateTime& from, const QDateTime& to, QString* error) const;
    QList<NameMatch> read_clients() const;

    AppContext& ctx_;
    QString mode_;
    int record_id_ = 0;
    int order_id_ = 0;
    bool employee_layout_ = false;
    QString color_text_;
};
