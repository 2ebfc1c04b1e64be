#include "ScreenCatalogue.h"

#include "AppContext.h"
#include "CashDeskHooks.h"
#include "ComboComposer.h"
#include "DividePayLogic.h"
#include "GameScreenLogic.h"
#include "GameSessions.h"
#include "GuiInterfaceScreens.h"
#include "HallMap.h"
#include "MainLogic.h"
#include "MenuCache.h"
#include "ObjectDesignLogic.h"
#include "OrderPayment.h"
#include "OrderReturn.h"
#include "PendingRegistrations.h"
#include "ParkedPrintJobsDialog.h"
#include "PayFormLogic.h"
#include "Report.h"
#include "ReportChooser.h"
#include "ReportOutput.h"
#include "ReportPreviewDialog.h"
#include "SalesLogic.h"
#include "SalesScreen.h"
#include "ScriptedPort.h"
#include "TDM_REPORTS.h"
#include "TDM_WORK_BASE.h"
#include "TFM_ADD_MONEY.h"
#include "TFM_CASH.h"
#include "TFM_CASH_OPTIONS.h"
#include "TFM_CASH_REPORT.h"
#include "TFM_COMBO.h"
#include "TFM_CONNECT.h"
#include "TFM_COOK.h"
#include "TFM_DIVIDE_PAY.h"
#include "TFM_KEY_BOARD.h"
#include "TFM_LOGIN.h"
#include "TFM_MAIN.h"
#include "TFM_MESSAGE.h"
#include "TFM_MORE_OPTIONS.h"
#include "TFM_MULTIPLE_CHOOSE_DISC_ITEM.h"
#include "TFM_OBJECTS.h"
#include "TFM_OBJECT_DESIGN.h"
#include "TFM_OBJECT_SIZE.h"
#include "TFM_ORDERSTAT.h"
#include "TFM_ORDER_NOTE.h"
#include "TFM_PAY_FORM.h"
#include "TFM_RETURN.h"
#include "TFM_SALES.h"
#include "TFM_SELECT_CLIENT.h"
#include "TFM_ADD_CLIENT.h"
#include "TFM_CLIENT_ADD_DEPOSIT.h"
#include "DepositTopUp.h"
#include "TFM_SELECT_EMPLOYEE.h"
#include "TFM_SELECT_REPORT.h"
#include "TFM_STOP_LIST.h"
#include "TFM_TARIF_WAS_END.h"
#include "TFM_VIRTUAL_BOARD.h"

namespace {

// A report output that keeps nothing: the report screens are only looked at.
class NoReportOutput : public ReportOutput
{
public:
    QString preview_report(const ReportContent&) override { return {}; }
    QString print_report(const ReportContent&) override { return {}; }
};

// Payment dialogs that never open: the payment forms are shown by the catalogue.
class NoPaymentDialogs : public PaymentDialogs
{
public:
    int exec_pay_form(PayFormLogic&) override { return 0; }
    bool exec_divide_pay(DividePayLogic&) override { return false; }
};

template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

const QString kLongName = QStringLiteral("Анна Администраторова-Белозерская");

OpenedScreen hall_map(LayoutVenue& v, MapMode mode)
{
    OpenedScreen s;
    GameScreenLogic* game = mode == MapMode::Game ? s.hold(make<GameScreenLogic>(v.ctx, v.sessions)) : nullptr;
    auto* logic = s.hold(make<ObjectDesignLogic>(v.ctx, v.map, mode));
    logic->open_sales = [](int, int, int) { return false; };
    auto* form = s.window(make<TFM_OBJECT_DESIGN>(v.ctx, v.map, *logic, game, &v.sessions, &v.main_window));
    if (mode == MapMode::Game)
        form->show_hall(1);
    return s;
}

OpenedScreen pay_form(LayoutVenue& v, bool with_mixed)
{
    OpenedScreen s;
    auto* dialogs = s.hold(make<NoPaymentDialogs>());
    auto* logic = s.hold(make<PayFormLogic>(v.ctx, *dialogs, QStringLiteral("pay"), 254300.5, 0));
    s.window(make<TFM_PAY_FORM>(*logic, &v.main_window));
    if (with_mixed) {
        // Two parts that over-pay: the correction note shows.
        auto* divide = s.hold(make<DividePayLogic>(v.ctx, 254300.5, 0));
        divide->amount = QStringLiteral("200000");
        divide->btn_addClick();
        divide->choose(1);
        divide->amount = QStringLiteral("100000");
        divide->btn_addClick();
        s.window(make<TFM_DIVIDE_PAY>(*divide, s.windows.first()));
    }
    return s;
}

OpenedScreen sales(LayoutVenue& v)
{
    OpenedScreen s;
    auto* logic = s.hold(make<SalesLogic>(v.ctx, v.menu, v.work));
    auto* screen = s.hold(make<SalesScreen>(v.ctx, *logic, v.work, v.menu));
    SalesScreenRequest request;
    request.mode = 1;
    request.order_id = v.order_id;
    screen->open(request);
    s.window(make<TFM_SALES>(v.ctx, *logic, *screen, v.menu, &v.main_window));
    return s;
}

OpenedScreen cash_desk(LayoutVenue& v, bool with_options)
{
    OpenedScreen s;
    auto* hooks = s.hold(make<CashDeskHooks>());
    auto* desk = s.window(make<TFM_CASH>(v.ctx, *hooks, true, &v.main_window));
    if (with_options) {
        const DeskOrderRow* row = desk->desk().rows().isEmpty() ? nullptr : &desk->desk().rows().first();
        s.window(make<TFM_MORE_OPTIONS>(v.ctx, *hooks, true, row, desk));
    }
    return s;
}

QList<ScreenEntry> build_catalogue()
{
    QList<ScreenEntry> list;
    const auto add = [&list](const char* name, QStringList forms, bool full_screen, std::function<OpenedScreen(LayoutVenue&)> open) {
        list.append({QString::fromLatin1(name), std::move(forms), full_screen, std::move(open)});
    };
    add("login_pad", {"TFM_MAIN"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* screens = s.hold(make<GuiInterfaceScreens>());
        auto* logic = s.hold(make<MainLogic>(v.ctx, *screens));
        auto* form = s.window(make<TFM_MAIN>(v.ctx, *logic));
        screens->set_parent(form);
        form->show_workplace();
        // A workplace registering its sales on the emulated register is warned.
        form->set_device_warning(QStringLiteral("Внимание: фискальный регистратор эмулируется (device_backend = emulator), "
                                                "чеки не регистрируются на настоящем ФР"));
        return s;
    });
    add("sales_screen", {"TFM_SALES"}, true, sales);
    add("combo", {"TFM_COMBO"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* composer = s.hold(make<ComboComposer>(v.ctx, [](int) { return false; }));
        composer->open(40, QStringLiteral("Бизнес-ланч «Домашний» с напитком на выбор"));
        s.window(make<TFM_COMBO>(*composer, &v.main_window));
        return s;
    });
    add("stop_list", {"TFM_STOP_LIST"}, true,
        [](LayoutVenue& v) {
            OpenedScreen s;
            s.window(make<TFM_STOP_LIST>(v.ctx, v.menu, &v.main_window));
            return s;
        });
    add("order_statuses", {"TFM_ORDERSTAT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_ORDERSTAT>(v.ctx, nullptr, &v.main_window));
        return s;
    });
    add("hall_map", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Of); });
    add("hall_designer", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Create); });
    add("time_billing_map", {"TFM_OBJECT_DESIGN"}, true, [](LayoutVenue& v) { return hall_map(v, MapMode::Game); });
    add("table_chooser", {"TFM_OBJECTS"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_OBJECTS>(v.ctx, &v.main_window));
        return s;
    });
    add("object_size", {"TFM_OBJECT_SIZE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_OBJECT_SIZE>(v.port, 120, 200, false, 2, &v.main_window));
        return s;
    });
    add("time_is_up", {"TFM_TARIF_WAS_END"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_TARIF_WAS_END>(QStringLiteral("Время на объекте \"Бильярд 1\" истекло!"), &v.main_window));
        return s;
    });
    add("kitchen_screen", {"TFM_COOK"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_COOK>(v.ctx, nullptr, true, &v.main_window));
        return s;
    });
    add("ready_dishes", {"TFM_COOK"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_COOK>(v.ctx, nullptr, false, &v.main_window));
        return s;
    });
    add("cash_desk", {"TFM_CASH"}, true, [](LayoutVenue& v) { return cash_desk(v, false); });
    add("order_options", {"TFM_CASH", "TFM_MORE_OPTIONS"}, true, [](LayoutVenue& v) { return cash_desk(v, true); });
    add("cash_documents", {"TFM_CASH_OPTIONS"}, true, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* hooks = s.hold(make<CashDeskHooks>());
        s.window(make<TFM_CASH_OPTIONS>(v.ctx, *hooks, &v.main_window));
        return s;
    });
    add("return", {"TFM_RETURN"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* pending = s.hold(make<PendingRegistrations>(v.ctx, v.work));
        auto* deposits = s.hold(make<ClientDeposits>(v.ctx));
        auto* logic = s.hold(make<OrderReturn>(v.ctx, v.work, *pending, *deposits));
        s.window(make<TFM_RETURN>(v.ctx, *logic, &v.main_window));
        return s;
    });
    add("select_client", {"TFM_SELECT_CLIENT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_SELECT_CLIENT>(v.ctx, &v.main_window));
        return s;
    });
    for (const bool income : {true, false})
        add(income ? "cash_document_in" : "cash_document_out", {"TFM_ADD_MONEY"}, false, [income](LayoutVenue& v) {
            OpenedScreen s;
            auto* hooks = s.hold(make<CashDeskHooks>());
            auto* documents = s.hold(make<CashDocuments>(v.ctx, *hooks));
            auto* form = s.window(make<TFM_ADD_MONEY>(v.ctx, *documents, income, &v.main_window));
            form->set_counterparty(1, kLongName);
            return s;
        });
    add("add_client", {"TFM_ADD_CLIENT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* creation = s.hold(make<ClientCreation>(v.ctx));
        s.window(make<TFM_ADD_CLIENT>(v.ctx, *creation, 0, &v.main_window));
        return s;
    });
    add("deposit_top_up", {"TFM_CLIENT_ADD_DEPOSIT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* top_up = s.hold(make<DepositTopUp>(v.ctx));
        auto* form = s.window(make<TFM_CLIENT_ADD_DEPOSIT>(v.ctx, *top_up, &v.main_window));
        form->set_client(1, kLongName);
        return s;
    });
    add("cash_report", {"TFM_CASH_REPORT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* output = s.hold(make<NoReportOutput>());
        auto* reports = s.hold(make<TDM_REPORTS>(v.ctx, *output));
        s.window(make<TFM_CASH_REPORT>(v.ctx, *reports, &v.main_window));
        return s;
    });
    add("report_chooser", {"TFM_SELECT_REPORT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* output = s.hold(make<NoReportOutput>());
        auto* reports = s.hold(make<TDM_REPORTS>(v.ctx, *output));
        auto* chooser = s.hold(make<ReportChooser>(v.ctx, *reports));
        s.window(make<TFM_SELECT_REPORT>(v.ctx, *chooser, &v.main_window));
        return s;
    });
    add("report_preview", {"ReportPreviewDialog"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        auto* report = s.hold(make<Report>());
        s.window(make<ReportPreviewDialog>(*report, QStringLiteral("Акт реализации"), [] { return QString(); }, &v.main_window));
        return s;
    });
    add("payment", {"TFM_PAY_FORM"}, false, [](LayoutVenue& v) { return pay_form(v, false); });
    add("mixed_payment", {"TFM_PAY_FORM", "TFM_DIVIDE_PAY"}, false, [](LayoutVenue& v) { return pay_form(v, true); });
    add("message", {"TFM_MESSAGE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        MessageOptions options;
        options.mode = QStringLiteral("dlg");
        s.window(make<TFM_MESSAGE>(QStringLiteral("Смена не открыта!\n\rХотите открыть смену?"), options, nullptr, &v.main_window));
        return s;
    });
    add("long_message", {"TFM_MESSAGE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        MessageOptions options;
        options.mode = QStringLiteral("long_dlg");
        s.window(make<TFM_MESSAGE>(QStringLiteral("Не удалось отправить данные на сервер. ").repeated(12), options, nullptr,
                                   &v.main_window));
        return s;
    });
    add("number_pad", {"TFM_KEY_BOARD"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        InputRequest request;
        request.caption = QStringLiteral("Введите сумму внесения денег в кассу");
        request.initial = QStringLiteral("254300.50");
        s.window(make<TFM_KEY_BOARD>(request, &v.main_window));
        return s;
    });
    add("list_choice", {"TFM_MULTIPLE_CHOOSE_DISC_ITEM"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        ListChoiceRequest request;
        request.captions = {QStringLiteral("Примечание"), QStringLiteral("Цена")};
        request.rows = {{QStringLiteral("Без лука"), QStringLiteral("0")},
                        {QStringLiteral("Двойная порция соуса"), QStringLiteral("150000.00")}};
        request.manual_note_button = true;
        s.window(make<TFM_MULTIPLE_CHOOSE_DISC_ITEM>(request, &v.main_window));
        return s;
    });
    add("order_note", {"TFM_ORDER_NOTE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_ORDER_NOTE>(QStringLiteral("Комментарий к счету"), QStringLiteral("Гости за столом у окна"),
                                      &v.main_window));
        return s;
    });
    add("text_keyboard", {"TFM_VIRTUAL_BOARD"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_VIRTUAL_BOARD>(QStringLiteral("Поиск"), false, &v.main_window));
        return s;
    });
    add("employee_picker", {"TFM_SELECT_EMPLOYEE"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        const QList<EmployeeChoice> choices = {{0, QStringLiteral("БЕЗ СОТРУДНИКА")}, {1, kLongName},
                                               {2, QStringLiteral("Борис")}};
        s.window(make<TFM_SELECT_EMPLOYEE>(choices, &v.main_window));
        return s;
    });
    add("backoffice_login", {"TFM_LOGIN"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_LOGIN>(QStringLiteral("kassa1.democafe"), QStringLiteral("Неверный логин или пароль"), &v.main_window));
        return s;
    });
    add("connection_settings", {"TFM_CONNECT"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<TFM_CONNECT>(v.ctx.settings(), v.ctx.installation(),
                                   [](const TDM_BASE::ConnectionParams&) { return false; }, &v.main_window));
        return s;
    });
    add("print_queue", {"ParkedPrintJobsDialog"}, false, [](LayoutVenue& v) {
        OpenedScreen s;
        s.window(make<ParkedPrintJobsDialog>(v.ctx, &v.main_window));
        return s;
    });
    return list;
}

} // namespace

const QList<ScreenEntry>& screen_catalogue()
{
    static const QList<ScreenEntry> list = build_catalogue();
    return list;
}
