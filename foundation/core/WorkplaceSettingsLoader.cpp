/*
 * Fills the WorkplaceSettings record in three passes: the automated point's database row, the
 * account module switches from the configuration store, then the workstation options from the
 * settings store. Static tables map each column or option name to a record field through a pointer
 * to member, so adding a setting usually means adding one table row. load_workplace_settings stops
 * after a failed point read and leaves configuration_missing true. Option reading follows table
 * order, and some options trigger follow-up steps (device creation, the time-clock lookup, the
 * web-kassa domain) that rely on fields filled earlier. Reordering kOptions therefore changes
 * behaviour. The start_sync and apply_tls_method callbacks run only when they are set.
 */
#include "WorkplaceSettingsLoader.h"

#include "AppContext.h"
#include "DeviceFactory.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "sql_util.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <variant>

// The fallback for web_kassa_domen when the configuration store holds no value.
const QString WorkplaceSettingsLoader::kWebKassaDefault = QStringLiteral("https://kkm.webkassa.kz");

namespace {

using R = WorkplaceSettings;

// Integer columns of the automated point's row and the record field each fills.
struct PointColumn
{
    // The column name as looked up in the point row's record.
    const char* column;
    // It is read with toInt, so a missing, NULL or non-numeric column leaves 0 in this field.
    int R::*field;
};

// Of the price ids only sell_price_id is clamped later; buy_price_id and old_price_id keep any
// negative value read here.
const PointColumn kPointColumns[] = {
    {"useFR", &R::use_FR},
    {"menuid", &R::menu_id},
    {"menu_root_id", &R::menu_root_id},
    {"cashid", &R::cash_id},
    {"slipid", &R::slip_id},
    {"cashclientid", &R::cash_client_id},
    {"slipclientid", &R::slip_client_id},
    {"useservicepercent", &R::use_service_percent},
    {"printsubord", &R::printsubord},
    {"printsubordinfastfood", &R::printsubordinfastfood},
    {"printorder", &R::printorder},
    {"printorderpay", &R::printorderpay},
    {"zreportonclose", &R::zreportonclose},
    {"askCount", &R::askCount},
    {"uselocation", &R::use_location},
    {"usechoosetable", &R::use_choose_table},
    {"askguestcount", &R::ask_guset_count},
    {"waitercantakepayment", &R::waitercantakepayment},
    {"useCumulativeSystem", &R::useCumulativeSystem},
    {"useChangePrice", &R::useChangePrice},
    {"delete_orders", &R::delete_orders},
    {"useTableDesign", &R::useTableDesign},
    {"SearchInMenu", &R::search_in_menu},
    {"warehouseid", &R::warehouseid},
    {"with_gifts", &R::with_gifts},
    {"giftpaytype", &R::giftpaytype},
    {"warn_about_remains", &R::warn_about_remains},
    {"blockZeroSale", &R::block_zero_sale},
    {"alwaysUseNote", &R::alwaysUseNote},
    {"old_price_id", &R::old_price_id},
    {"useURV", &R::useURV},
    {"idpointurv", &R::idpointurv},
    {"sell_price_id", &R::sell_price_id},
    {"buy_price_id", &R::buy_price_id},
    {"rememberAboutDiscount", &R::rememberAboutDiscount},
    {"switchOffCompAfterClose", &R::switchOffCompAfterClose},
    {"cash_can_change_order", &R::cash_can_change_order},
    {"defaultFolderDuringAddClient", &R::defaultFolderDuringAddClient},
    {"choose_price_type_front", &R::choose_price_type_front},
    {"not_allow_negative_remains_sale", &R::not_allow_negative_remains_sale},
    {"materialsSumMoreServiceSum", &R::materialsSumMoreServiceSum},
};

// A module is on only when its configuration-store value is exactly "1". A missing key reads as
// "0", so the module is off.
const std::pair<const char*, bool R::*> kModules[] = {
    {"m_usediscount", &R::m_usediscount}, {"m_usedeposit", &R::m_usedeposit},
    {"m_usegifts", &R::m_usegifts},       {"m_usecertificate", &R::m_usecertificate},
    {"m_usetarifs", &R::m_usetarifs},     {"m_usechats", &R::m_usechats},
    {"m_useurvr", &R::m_useurvr},         {"m_useegais", &R::m_useegais},
};

// How a workstation option is stored: flags are on when the text is "1";
// integers are decimal text; "bool" options are true/false in any case, or a
// number where 0 is false.
enum class Kind { Flag, Int, Text, Bool };

// The variant alternative must match the kind: bool for Flag and Bool, int for Int, QString for
// Text. A mismatch makes std::get throw std::bad_variant_access in read_options.
struct OptionRow
{
    const char* name;
    Kind kind;
    // Passed to the store for an absent option. For Int it is also the fallback for unparsable
    // text when no unreadable_line is set, and for Bool it is reparsed when the text is
    // unreadable.
    const char* default_text;
    std::variant<bool R::*, int R::*, QString R::*> field;
    // Options read as 0 when unreadable write this line to the diagnostic log.
    const char* unreadable_line = nullptr;
};

// Read in this order. The follow-up steps in read_options run right after addornew,
// sposterminal_plg, which_fr_use, slim_massa2 and use_posua, so these rows must stay after the
// fields they use; for example, slim_massa2 comes after slim_massa. A Flag with an empty default
// reads as off when the option is absent.
const OptionRow kOptions[] = {
    {"offComp", Kind::Flag, "0", &R::offComp},
    {"cash_control_ip", Kind::Text, "", &R::cash_control_ip},
    {"cash_control_port", Kind::Text, "", &R::cash_control_port},
    {"prefix_w", Kind::Text, "22", &R::prefix_w},
    {"prefix_c", Kind::Text, "21", &R::prefix_c},
    {"prnt_full_check", Kind::Flag, "", &R::prnt_full_check},
    {"print_tax", Kind::Int, "0", &R::print_tax},
    {"tax_percent", Kind::Int, "12", &R::tax_percent},
    {"save_loc_check", Kind::Int, "0", &R::save_loc_check},
    {"btn_h", Kind::Int, "80", &R::btn_h},
    {"btn_w", Kind::Int, "125", &R::btn_w},
    {"btn_size", Kind::Int, "14", &R::btn_size},
    {"btn_font", Kind::Text, "Arial", &R::btn_font},
    {"search_in_global", Kind::Flag, "0", &R::search_in_global},
    {"dont_close_waiter_form", Kind::Flag, "", &R::dont_close_waiter_form},
    {"windowed", Kind::Flag, "", &R::windowed},
    {"default_lang", Kind::Int, "0", &R::default_lang},
    {"not_print_null_pos", Kind::Int, "0", &R::not_print_null_pos},
    {"sum_discount_panel", Kind::Bool, "false", &R::sum_discount_panel},
    {"tuvis_plg", Kind::Bool, "false", &R::tuvis_plg},
    {"smartplaza_plg", Kind::Bool, "false", &R::smartplaza_plg},
    {"loyalty_plg", Kind::Bool, "False", &R::loyalty_plg},
    {"sposterminal_plg", Kind::Bool, "False", &R::sposterminal_plg},
    {"only_shtrih", Kind::Flag, "", &R::only_shtrih},
    {"show_hide_panel_trf", Kind::Flag, "", &R::show_hide_panel_trf},
    {"addornew", Kind::Flag, "", &R::addornew},
    {"which_fr_use", Kind::Int, "0", &R::which_fr_use},
    {"micro-F", Kind::Int, "0", &R::micro_F, "Не удалось загрузить флаг использования ФР-элвис-микро!"},
    {"round_sale", Kind::Int, "0", &R::round_sale},
    {"format_sale", Kind::Int, "0", &R::format_sale},
    {"slim", Kind::Int, "0", &R::slim, "Не удалось загрузить флаг использования весов Штрих-СЛИМ!"},
    {"slimpr", Kind::Int, "0", &R::slimpr},
    {"slim_massa", Kind::Int, "0", &R::slim_massa, "Не удалось загрузить флаг использования весов MACCA-K!"},
    {"slim_massa2", Kind::Int, "0", &R::slim_massa2, "Не удалось загрузить флаг использования весов MACCA-K!"},
    {"massa_k_com_or_ip", Kind::Flag, "", &R::massa_k_com_or_ip},
    {"massa_k_com", Kind::Text, "", &R::massa_k_com},
    {"massa_k_ip", Kind::Text, "192.168.0.132", &R::massa_k_ip},
    {"massa_slim_div", Kind::Int, "3", &R::massa_slim_div},
    {"stickerPrinter", Kind::Text, "", &R::stickerPrinter},
    {"frac_count", Kind::Int, "0", &R::frac_count, "Не удалось загрузить флаг дробного количества вручную!"},
    {"displ_b", Kind::Int, "0", &R::displ_b, "Не удалось загрузить флаг использования дисплея Покупателя!"},
    {"print_guest_count", Kind::Int, "0", &R::print_guest_count},
    {"search_by_plu", Kind::Int, "0", &R::search_by_plu, "Не удалось загрузить флаг поиска по PLU!"},
    {"few_orders", Kind::Int, "0", &R::few_orders},
    {"few_orders_max", Kind::Int, "5", &R::few_orders_max},
    {"use_posua", Kind::Int, "0", &R::use_posua},
    {"chat", Kind::Flag, "", &R::chat},
    {"paper_58", Kind::Flag, "", &R::paper_58},
    {"default_printer", Kind::Text, "", &R::default_printer},
    {"default_printer_final", Kind::Text, "", &R::default_printer_final},
    {"default_printer_sub", Kind::Text, "", &R::default_printer_sub},
    {"print_note_in_order", Kind::Flag, "", &R::print_note_in_order},
    {"not_print_combo_staff", Kind::Flag, "", &R::not_print_combo_staff},
    {"not_print_precheck_ff", Kind::Flag, "", &R::not_print_precheck_ff},
    {"preorder_client_inf", Kind::Flag, "", &R::preorder_client_inf},
    {"preorder_client_sum", Kind::Flag, "", &R::preorder_client_sum},
    {"sub_order_emp_client", Kind::Flag, "", &R::sub_order_emp_client},
    {"client_photo", Kind::Flag, "", &R::client_photo},
    {"client_credit", Kind::Flag, "", &R::client_credit},
    {"tarif_end_session_message", Kind::Flag, "", &R::tarif_end_session_message},
    {"print_barcode_session", Kind::Flag, "", &R::print_barcode_session},
    {"HideBarcode", Kind::Flag, "", &R::HideBarcode},
    {"HideGuest", Kind::Flag, "", &R::HideGuest},
    {"HideObject", Kind::Flag, "", &R::HideObject},
    {"HideService", Kind::Flag, "", &R::HideService},
    {"HideDiscount", Kind::Flag, "", &R::HideDiscount},
    {"showModal", Kind::Flag, "", &R::showModal},
    {"menuType", Kind::Int, "0", &R::menuType},
    {"prefixMode", Kind::Int, "0", &R::prefixMode},
};

// Examples: " TRUE " gives true; "2" gives true; "0" gives false. "yes" sets ok to false and
// returns false.
bool read_bool_text(const QString& text, bool* ok)
{
    const QString t = text.trimmed().toLower();
    *ok = true;
    if (t == QLatin1String("true"))
        return true;
    if (t == QLatin1String("false"))
        return false;
    const int n = t.toInt(ok);
    return *ok && n != 0;
}

} // namespace

WorkplaceSettingsLoader::WorkplaceSettingsLoader(AppContext& ctx, WorkplaceSettings& record, DeviceFactory& devices)
    : ctx_(ctx), r_(record), devices_(devices)
{
}

// The sync-workplace flag is refreshed even when the point row fails. In that case the module and
// option fields keep their earlier values.
void WorkplaceSettingsLoader::load_workplace_settings(QString& error_text)
{
    error_text.clear();
    r_.is_sync_workplace = ctx_.base().check_sync_workplace();
    if (!read_point_row(error_text))
        return;
    read_modules();
    read_options();
    // Reached only after the point row has loaded.
    r_.configuration_missing = false;
}

bool WorkplaceSettingsLoader::read_point_row(QString& error_text)
{
    const QSqlDatabase db = ctx_.base().dbConnect();
    QSqlQuery q(db);
    QString error;
    // The LEFT JOIN keeps the point row even without a matching client; cash_client_name is then
    // NULL and reads as an empty string.
    const bool ok = sql::exec(q,
                              QStringLiteral("SELECT ap.*, cl.name as cash_client_name FROM s_automated_point ap "
                                             "LEFT JOIN s_clients cl ON cl.id = ap.cashclientid WHERE ap.id = ?"),
                              {ctx_.run().idap.get()}, &error);
    // A query error is kept as the result text, and a synchronisation is requested when a
    // start_sync callback is installed.
    if (!ok) {
        error_text = error;
        ctx_.diag(QStringLiteral("Ошибка загрузки конфигураций программы. Возможна нужна синхронизация. ") + error);
        if (start_sync)
            start_sync();
    }
    // Both a failed query and a missing row for the point id end here. The "no data" text is used
    // only when no query error was recorded.
    if (!ok || !q.next()) {
        if (error_text.isEmpty())
            error_text = QStringLiteral("Данные отсутствуют.");
        r_.configuration_missing = true;
        return false;
    }
    const QSqlRecord row = q.record();
    // Looks a column up by name; an absent column gives an invalid QVariant, which converts to 0
    // or an empty string.
    const auto value = [&row](const char* column) { return row.value(QLatin1String(column)); };
    r_.point_name = value("name").toString();
    for (const PointColumn& c : kPointColumns)
        r_.*c.field = value(c.column).toInt();
    r_.service_percent = value("servicepercent").toDouble();
    r_.cash_client_name = value("cash_client_name").toString();
    r_.pwdexit = value("pwdexit").toString();
    r_.jTimeStart = sql::to_datetime(value("jTimeStart"));
    r_.jTimeEnd = sql::to_datetime(value("jTimeEnd"));
    // Only the hour is kept; an invalid or NULL time gives 0.
    r_.jTimeStart_hour = r_.jTimeStart.isValid() ? r_.jTimeStart.time().hour() : 0;
    r_.jTimeEnd_hour = r_.jTimeEnd.isValid() ? r_.jTimeEnd.time().hour() : 0;
    if (r_.sell_price_id < 0)
        r_.sell_price_id = 0;
    // Read by a second query on the same point id rather than from kPointColumns. When no value
    // comes back, toInt gives 0.
    r_.allowdividepaytype =
        sql::scalar(db, QStringLiteral("SELECT allowdividepaytype FROM s_automated_point WHERE id = ?"), {ctx_.run().idap.get()})
            .toInt();
    return true;
}

void WorkplaceSettingsLoader::read_modules()
{
    TDM_BASE& base = ctx_.base();
    for (const auto& [key, field] : kModules)
        r_.*field = base.get_option(QLatin1String(key), QStringLiteral("0")) == QLatin1String("1");
    // "-1" when the configuration store has no script version.
    r_.base_script_version = base.get_option(QStringLiteral("base_script_version"), QStringLiteral("-1"));
    r_.cookreadytoscreen = base.get_option(QStringLiteral("cookreadytoscreen"), QStringLiteral("0")) == QLatin1String("1");
    r_.useFRLikePrinter = base.get_option(QStringLiteral("useFRLikePrinter"), QStringLiteral("0")) == QLatin1String("1");
    bool ok = false;
    // The default "1" applies when the key is absent. Text that is present but not a number (for
    // example "yes") becomes 0 and is logged.
    const QString remains = base.get_option(QStringLiteral("is_remains_actual"), QStringLiteral("1"));
    r_.is_remains_actual = remains.toInt(&ok);
    if (!ok) {
        r_.is_remains_actual = 0;
        ctx_.diag(QStringLiteral("Ошибка при загрузке флага актуальных остатков...\r\n") + remains);
    }
}

void WorkplaceSettingsLoader::read_options()
{
    WorkstationSettings& store = ctx_.settings();
    for (const OptionRow& row : kOptions) {
        const QString name = QLatin1String(row.name);
        const QString text = store.read(name, QLatin1String(row.default_text));
        switch (row.kind) {
        case Kind::Flag:
            // Only the exact text "1" is on; "true" or " 1" reads as off.
            r_.*std::get<bool R::*>(row.field) = text == QLatin1String("1");
            break;
        case Kind::Text:
            r_.*std::get<QString R::*>(row.field) = text;
            break;
        case Kind::Bool: {
            bool ok = false;
            const bool on = read_bool_text(text, &ok);
            // Unreadable text falls back to parsing the row's default. Example: loyalty_plg
            // "maybe" reparses "False" and gives false.
            r_.*std::get<bool R::*>(row.field) = ok ? on : read_bool_text(QLatin1String(row.default_text), &ok);
            break;
        }
        case Kind::Int: {
            bool ok = false;
            // The text is trimmed first, so " 80 " gives 80. On failure, rows with an
            // unreadable_line get 0 plus a log line, and the others take their default: btn_h
            // "abc" gives 80.
            int n = text.trimmed().toInt(&ok);
            if (!ok) {
                n = row.unreadable_line ? 0 : QString::fromLatin1(row.default_text).toInt();
                if (row.unreadable_line)
                    ctx_.diag(QString::fromUtf8(row.unreadable_line));
            }
            r_.*std::get<int R::*>(row.field) = n;
            break;
        }
        }

        // Steps that follow particular options.
        if (name == QLatin1String("addornew")) {
            // cookreadytoscreen, set in read_modules, is cleared when no order display is
            // available. The time-clock lookup follows and needs idpointurv from the point row.
            if (r_.cookreadytoscreen && !devices_.order_display_available())
                r_.cookreadytoscreen = false;
            read_time_clock_point();
        } else if (name == QLatin1String("sposterminal_plg") && r_.use_FR == 1) {
            // Without use_FR equal to 1, web_kassa_domen keeps whatever value it held before.
            r_.web_kassa_domen = ctx_.base().get_option(QStringLiteral("web_kassa_domen"), kWebKassaDefault);
        } else if (name == QLatin1String("which_fr_use") && r_.use_FR == 1) {
            // Builds the register for the which_fr_use just read. An empty return means success; a
            // failure is shown and logged, but loading goes on.
            const QString failure = devices_.create_fiscal_register(r_.which_fr_use);
            if (!failure.isEmpty()) {
                ctx_.port().show_message(QStringLiteral("Не удалось загрузить драйвер \"Штрих-Light-ФР-К\"") + failure);
                ctx_.diag(QStringLiteral("Не удалось загрузить драйвер Штрих-Light-ФР-К, AddIn.DrvFR!") + failure);
            }
            // useFRLikePrinter comes from read_modules; the printer is made only when which_fr_use
            // is 2 or 3.
            if (r_.useFRLikePrinter && (r_.which_fr_use == 2 || r_.which_fr_use == 3))
                devices_.create_fr_like_printer();
        } else if (name == QLatin1String("slim_massa2")) {
            // Both scale flags are read by now because slim_massa precedes slim_massa2. The first
            // scale is created with false, the second with true.
            if (r_.slim_massa == 1)
                devices_.create_massa_k_scale(false);
            if (r_.slim_massa2 == 1)
                devices_.create_massa_k_scale(true);
        } else if (name == QLatin1String("use_posua")) {
            // Runs once use_posua has been read.
            if (apply_tls_method)
                apply_tls_method();
        }
    }
    // Either the point's switch (exactly 1) or the workstation's offComp flag turns shutdown on
    // exit on.
    r_.switch_off_at_exit = r_.switchOffCompAfterClose == 1 || r_.offComp;
}

// Fills the time-clock location pair from s_pointurv for idpointurv. On a query failure it clears
// both values, turns useURV off for this load and shows the error.
void WorkplaceSettingsLoader::read_time_clock_point()
{
    QSqlQuery q(ctx_.base().dbConnect());
    QString error;
    if (sql::exec(q, QStringLiteral("SELECT id_location as urv_location, id as urv_point_location FROM s_pointurv WHERE id = ?"),
                  {r_.idpointurv}, &error)) {
        r_.urv_location = q.next() ? q.value(0).toInt() : 0;
        // isValid still reflects the next() above, so when no row was found both values stay 0.
        r_.urv_point_location = q.isValid() ? q.value(1).toInt() : 0;
        return;
    }
    r_.urv_location = 0;
    r_.urv_point_location = 0;
    r_.useURV = 0;
    ctx_.port().show_message(QStringLiteral("Ошибка при загрузке параметров учета рабочего времени. \n\r") + error);
}
