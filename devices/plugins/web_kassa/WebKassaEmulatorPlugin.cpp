// The emulated Web-Kassa service as a plug-in library (PluginAbi.h): what a
// cloud fiscal service does with the program's receipts, kept in
// "web_kassa_emulator.json" of the program folder so that a person (and a
// test) can read what it registered. It keeps a shift (opened by the first
// receipt, closed by the Z report), numbers every document, holds every
// receipt it took, and registers a receipt once: sent again with the same
// external number it answers the fiscal number it gave the first time.
//
// Faults, set through "Emulator_SetFault" {mode, text, count}:
//   "no_internet"  nothing reaches the service, every operation answers Error
//   "error"        the service refuses the next receipts with `text`
//   "lost_answer"  the service takes the receipt, its answer never arrives
#include "PluginAbi.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Serialises every call of zerimo_plugin_invoke, which reads the state file, changes it and writes
// it back.
QMutex state_lock;

// The entry names reported by zerimo_plugin_entries; run dispatches on these same names.
const QStringList kEntries{
    "WEB_Kassa_Internal_SetLoginData",
    "WEB_Kassa_Internal_MoneyCheck_With_Parser",
    "WEB_Kassa_Internal_MoneyOperation_With_Parser",
    "WEB_Kassa_IntXOperation80",
    "WEB_Kassa_IntZOperation80",
    "WEB_Kassa_IntXOperation58",
    "WEB_Kassa_IntZOperation58",
    "WEB_Kassa_Internal_FindCheck",
    "WEB_Kassa_Internal_LastDocument",
    "WEB_Kassa_Internal_FindDocument",
    "Emulator_SetFault",
    "Emulator_State",
};

// The first answer text of every failed operation.
const QString kError = QStringLiteral("Error");

// The state lives in the program folder that every call passes among its arguments.
QString state_file(const QJsonObject& args)
{
    return QDir(args.value("program_folder").toString()).filePath(QStringLiteral("web_kassa_emulator.json"));
}

// A file that cannot be opened starts a fresh state with no shift, no cash and no documents; a
// file that is not a JSON object reads as an empty object, whose fields then read as false, 0 or
// empty.
QJsonObject read_state(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {{"shift_open", false}, {"shift_number", 0}, {"cash", 0.0}, {"documents", QJsonArray{}}};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// QSaveFile replaces the file only on commit, so a failed write leaves the previous state in
// place.
bool write_state(const QString& file, const QJsonObject& state)
{
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
    return f.commit();
}

// Every operation answers a list of texts under "answer".
QJsonObject answer(const QStringList& texts) { return {{"answer", QJsonArray::fromStringList(texts)}}; }

// Amounts arrive as JSON strings; a value that is not a string reads as empty and counts as 0.
double number(const QJsonValue& v) { return v.toString().toDouble(); }

// A fault that applies to this call: used up as it applies.
QString take_fault(QJsonObject& state, const QStringList& modes, QString* text)
{
    QJsonObject fault = state.value("fault").toObject();
    const QString mode = fault.value("mode").toString();
    if (mode.isEmpty() || !modes.contains(mode))
        return {};
    *text = fault.value("text").toString();
    const int count = fault.value("count").toInt(-1);
    if (count > 0) {
        fault.insert("count", count - 1);
        state.insert("fault", count - 1 == 0 ? QJsonObject{} : fault);
    }
    return mode;
}

// Finds the first document whose field `key` equals `value`; an empty object when none does.
QJsonObject document_of(const QJsonObject& state, const QString& key, const QJsonValue& value)
{
    for (const QJsonValue& d : state.value("documents").toArray())
        if (d.toObject().value(key) == value)
            return d.toObject();
    return {};
}

// Documents are numbered by position, 1 upward, and stamped with the current shift number; the new
// number is returned.
int add_document(QJsonObject& state, QJsonObject doc, const QString& time)
{
    QJsonArray docs = state.value("documents").toArray();
    const int n = int(docs.size()) + 1;
    doc.insert("number", n);
    doc.insert("time", time);
    doc.insert("shift", state.value("shift_number").toInt());
    docs.append(doc);
    state.insert("documents", docs);
    return n;
}

// Does nothing while a shift is open; otherwise opens the next shift number, so the first shift is
// 1.
void open_shift(QJsonObject& state)
{
    if (state.value("shift_open").toBool())
        return;
    state.insert("shift_open", true);
    state.insert("shift_number", state.value("shift_number").toInt() + 1);
}

// Registers a sale (OperationType 2) or a return (3), after checking that all positions belong to
// one receipt and that the payments cover its sum.
QJsonObject money_check(QJsonObject& state, const QJsonObject& args)
{
    const QJsonArray positions = args.value("positions").toArray();
    const QJsonArray payments = args.value("payments").toArray();
    if (positions.isEmpty())
        return answer({kError, QStringLiteral("В чеке нет позиций")});
    // The first position sets the receipt's external number and operation; every other position
    // must match them.
    const QString external = positions.at(0).toObject().value("ExternalCheckNumber").toString();
    const int operation = positions.at(0).toObject().value("OperationType").toInt();
    if (external.isEmpty())
        return answer({kError, QStringLiteral("Не указан внешний номер чека")});
    if (operation != 2 && operation != 3)
        return answer({kError, QStringLiteral("Неверный тип операции: ") + QString::number(operation)});

    // Sent again: the receipt the service already holds.
    const QJsonObject known = document_of(state, "external", external);
    if (!known.isEmpty())
        return answer({known.value("fiscal_number").toString(), known.value("time").toString()});

    double due = 0;
    for (const QJsonValue& v : positions) {
        const QJsonObject p = v.toObject();
        if (p.value("ExternalCheckNumber").toString() != external || p.value("OperationType").toInt() != operation)
            return answer({kError, QStringLiteral("Позиции чека относятся к разным чекам")});
        // Example: Price 10, Count 3, Discount 2 and Markup 0 add 28 to the sum due.
        due += number(p.value("Price")) * number(p.value("Count")) - number(p.value("Discount"))
            + number(p.value("Markup"));
    }
    double paid = 0;
    for (const QJsonValue& v : payments)
        paid += number(v.toObject().value("Sum"));
    // Sums may differ by up to 0.011: due 100.00 with paid 99.99 passes, paid 99.98 is refused.
    if (payments.isEmpty() || std::abs(paid - due) > 0.011)
        return answer({kError, QStringLiteral("Сумма оплат (%1) не равна сумме чека (%2)")
                                   .arg(paid, 0, 'f', 2)
                                   .arg(due, 0, 'f', 2)});

    QString fault_text;
    // Taken only once the receipt is valid, so a refused receipt does not use up a fault.
    const QString fault = take_fault(state, {"error", "lost_answer"}, &fault_text);
    if (fault == QLatin1String("error"))
        return answer({kError, fault_text.isEmpty() ? QStringLiteral("Ошибка сервера Web-Kassa") : fault_text});

    open_shift(state);
    const QString time = args.value("program_time").toString();
    // Example: in shift 2 with 14 documents already held, the fiscal number is "002" followed by
    // "0000015", i.e. "0020000015".
    const int shift_docs = int(state.value("documents").toArray().size()) + 1;
    const QString fiscal = QStringLiteral("%1%2").arg(state.value("shift_number").toInt(), 3, 10, QLatin1Char('0'))
                               .arg(shift_docs, 7, 10, QLatin1Char('0'));
    const bool sale = operation == 2;
    add_document(state, {{"kind", sale ? "sale" : "return"}, {"sum", paid}, {"external", external},
                         {"fiscal_number", fiscal}, {"positions", positions}, {"payments", payments}},
                 time);
    // Only payments whose CheckPaymentType is "0" change the cash total: added for a sale, taken
    // off for a return.
    double cash = 0;
    for (const QJsonValue& v : payments)
        if (v.toObject().value("CheckPaymentType").toString() == QLatin1String("0"))
            cash += number(v.toObject().value("Sum"));
    state.insert("cash", state.value("cash").toDouble() + (sale ? cash : -cash));
    // The receipt is already stored and the cash changed; only the answer reports a timeout.
    if (fault == QLatin1String("lost_answer"))
        return answer({kError, QStringLiteral("Превышено время ожидания ответа сервера Web-Kassa")});
    return answer({fiscal, time});
}

// Operation 0 adds cash and any other operation takes it out; the amount must be a whole positive
// number, e.g. "150" passes and "150.5" is refused.
QJsonObject money_operation(QJsonObject& state, const QJsonObject& args)
{
    const int operation = args.value("operation").toInt();
    bool whole = false;
    const qlonglong amount = args.value("amount").toString().toLongLong(&whole);
    if (!whole || amount <= 0)
        return answer({kError, QStringLiteral("Неверная сумма: ") + args.value("amount").toString()});
    const double cash = state.value("cash").toDouble();
    // Taking out more than the cash total is refused; putting in is always allowed.
    if (operation == 1 && amount > cash + 0.001)
        return answer({kError, QStringLiteral("Недостаточно наличных в кассе")});
    open_shift(state);
    add_document(state, {{"kind", operation == 0 ? "cash_in" : "cash_out"}, {"sum", double(amount)}},
                 args.value("program_time").toString());
    state.insert("cash", cash + (operation == 0 ? amount : -amount));
    return answer({QStringLiteral("ok"), QString()});
}

// Builds an X or a Z report of the current shift as text lines, 32 characters wide for 58 mm paper
// or 42 otherwise.
QJsonObject report(QJsonObject& state, const QJsonObject& args, bool z, bool paper_58)
{
    const int shift = state.value("shift_number").toInt();
    int sales = 0, returns = 0;
    double sold = 0, returned = 0, in = 0, out = 0;
    for (const QJsonValue& v : state.value("documents").toArray()) {
        const QJsonObject d = v.toObject();
        // Only documents of the current shift count, and none while no shift is open, so a report
        // after a Z report shows zero sales but still the cash total.
        if (d.value("shift").toInt() != shift || !state.value("shift_open").toBool())
            continue;
        const QString kind = d.value("kind").toString();
        const double sum = d.value("sum").toDouble();
        if (kind == QLatin1String("sale")) {
            ++sales;
            sold += sum;
        } else if (kind == QLatin1String("return")) {
            ++returns;
            returned += sum;
        } else if (kind == QLatin1String("cash_in")) {
            in += sum;
        } else if (kind == QLatin1String("cash_out")) {
            out += sum;
        }
    }
    const int width = paper_58 ? 32 : 42;
    const auto row = [width](const QString& l, const QString& r) {
        // Example: width 42, "Смена №" (7 characters) and "3" get 34 spaces between them; when the
        // texts are too long, one space still separates them.
        return l + QString(std::max<qsizetype>(1, width - l.size() - r.size()), QLatin1Char(' ')) + r;
    };
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    QStringList lines{z ? QStringLiteral("Z-ОТЧЕТ (закрытие смены)") : QStringLiteral("X-ОТЧЕТ"),
                      row(QStringLiteral("Смена №"), QString::number(shift)),
                      row(QStringLiteral("Время"), args.value("program_time").toString()),
                      row(QStringLiteral("Продажи: ") + QString::number(sales), money(sold)),
                      row(QStringLiteral("Возвраты: ") + QString::number(returns), money(returned)),
                      row(QStringLiteral("Внесения"), money(in)),
                      row(QStringLiteral("Изъятия"), money(out)),
                      row(QStringLiteral("Наличные в кассе"), money(state.value("cash").toDouble()))};
    // The report is itself a document of the shift; a Z report closes the shift only after that.
    add_document(state, {{"kind", z ? "z_report" : "x_report"}, {"sum", 0.0}}, args.value("program_time").toString());
    if (z)
        state.insert("shift_open", false);
    // The answer is a font name, a font size and the report text.
    return answer({QStringLiteral("Courier New"), paper_58 ? QStringLiteral("7") : QStringLiteral("9"),
                   lines.join(QLatin1Char('\n'))});
}

// Runs one entry on the state; `changed` is set whenever the state must be written back.
QJsonObject run(const QString& entry, const QJsonObject& args, QJsonObject& state, bool* changed)
{
    // Answers the whole state as is, and a state read never takes a fault.
    if (entry == QLatin1String("Emulator_State"))
        return state;
    if (entry == QLatin1String("Emulator_SetFault")) {
        QJsonObject fault = args;
        fault.remove("program_folder");
        fault.remove("program_time");
        // A fault without a mode clears any fault; otherwise the call's arguments, minus the two
        // the program adds, become the fault.
        state.insert("fault", fault.value("mode").toString().isEmpty() ? QJsonObject{} : fault);
        *changed = true;
        return answer({QStringLiteral("ok")});
    }
    QString fault_text;
    // This fault blocks every entry from here on, the finders included; the state is written
    // because the fault's count may have gone down.
    if (take_fault(state, {"no_internet"}, &fault_text) == QLatin1String("no_internet")) {
        *changed = true;
        return answer({kError, fault_text.isEmpty() ? QStringLiteral("Нет связи с сервером Web-Kassa") : fault_text,
                       QString()});
    }
    if (entry == QLatin1String("WEB_Kassa_Internal_SetLoginData")) {
        state.insert("login", QStringLiteral("demo@webkassa"));
        *changed = true;
        // The registration data the emulator answers is fixed, whatever the call passes.
        return {{"info",
                 QJsonObject{{"RegLogin", "demo@webkassa"}, {"RegPas", ""}, {"RegZNKnumber", "SWK00032685"},
                             {"RegINKnumber", "12345"}, {"RegRNKnumber", "620300145316"},
                             {"RegURL", "https://devkkm.webkassa.kz"}, {"RegBINnumber", "123456789012"}}}};
    }
    if (entry == QLatin1String("WEB_Kassa_Internal_MoneyCheck_With_Parser")) {
        *changed = true;
        return money_check(state, args);
    }
    if (entry == QLatin1String("WEB_Kassa_Internal_MoneyOperation_With_Parser")) {
        *changed = true;
        return money_operation(state, args);
    }
    // Both report entries come here; "IntZ" in the name makes a Z report, and a name ending in
    // "58" makes the narrow one.
    if (entry.startsWith(QLatin1String("WEB_Kassa_IntXOperation")) || entry.startsWith(QLatin1String("WEB_Kassa_IntZOperation"))) {
        *changed = true;
        return report(state, args, entry.contains(QLatin1String("IntZ")), entry.endsWith(QLatin1String("58")));
    }
    if (entry == QLatin1String("WEB_Kassa_Internal_FindCheck")) {
        // An unknown external number answers two empty texts.
        const QJsonObject d = document_of(state, "external", args.value("ExternalCheckNumber"));
        return answer({d.value("fiscal_number").toString(), d.value("time").toString()});
    }
    if (entry == QLatin1String("WEB_Kassa_Internal_LastDocument"))
        return answer({QString::number(state.value("documents").toArray().size())});
    if (entry == QLatin1String("WEB_Kassa_Internal_FindDocument")) {
        const QJsonObject d = document_of(state, "number", args.value("Number").toInt());
        // An unknown number answers an empty kind and an empty sum.
        return answer({d.value("kind").toString(), d.isEmpty() ? QString() : QString::number(d.value("sum").toDouble())});
    }
    // Any other name answers an "error" field, and zerimo_plugin_invoke then returns 1.
    return {{"error", QStringLiteral("Неизвестная операция ") + entry}};
}

// Copies the text with its terminating zero into a block from malloc; the caller gives it back
// through zerimo_plugin_free.
char* copy(const QByteArray& text)
{
    char* out = static_cast<char*>(std::malloc(size_t(text.size()) + 1));
    std::memcpy(out, text.constData(), size_t(text.size()) + 1);
    return out;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* zerimo_plugin_entries()
{
    // Built once and kept for the library's lifetime, so the returned pointer stays valid between
    // calls.
    static const QByteArray list = QJsonDocument(QJsonArray::fromStringList(kEntries)).toJson(QJsonDocument::Compact);
    return list.constData();
}

__attribute__((visibility("default"))) int zerimo_plugin_invoke(const char* entry, const char* args_json,
                                                                 char** result_json)
{
    QMutexLocker lock(&state_lock);
    const QString name = QString::fromUtf8(entry);
    // Arguments that are not a JSON object read as an empty object.
    const QJsonObject args = QJsonDocument::fromJson(QByteArray(args_json)).object();
    const QString file = state_file(args);
    QJsonObject state = read_state(file);
    bool changed = false;
    const QJsonObject result = run(name, args, state, &changed);
    // A state change that cannot be written fails the whole call, even when the operation itself
    // succeeded.
    if (changed && !write_state(file, state)) {
        *result_json = copy(R"({"error":"Web-Kassa: не удалось записать состояние эмулятора"})");
        return 1;
    }
    *result_json = copy(QJsonDocument(result).toJson(QJsonDocument::Compact));
    // Returns 1 for an answer carrying an "error" field and 0 otherwise; an "answer" starting with
    // "Error" still returns 0.
    return result.contains("error") ? 1 : 0;
}

__attribute__((visibility("default"))) void zerimo_plugin_free(char* text) { std::free(text); }
}
