/*
 * Builds the main screen: a header with the point and workplace names, the clock and the version;
 * a side menu that hides itself; a stack holding the login pad at index 0 and an interface page
 * rebuilt after each login; a diagnostic log pane; the sync status bar; and a disk warning. A code
 * entered on the pad, or with Return on the keyboard, goes to MainLogic::checkPassword, and on
 * success, with interface rows present, construct_interface fills the page with numbered buttons
 * whose choice goes to open_Interface; each outcome ends back on the pad. Keyboard text is tracked
 * twice, digits and points into the code field and everything printable into typed_keys_, where
 * "exit" closes the program. close_requested is true only around the close calls from the menu or
 * "exit", and closeEvent passes it to AppTerminate, which decides whether the close goes through.
 */
#include "TFM_MAIN.h"

#include "AppContext.h"
#include "UserPort.h"
#include "WorkplaceSettings.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QProcess>
#include <QVBoxLayout>

namespace {

// Every button in this file is made here; with NoFocus none of them takes the keyboard, so keys
// reach TFM_MAIN::keyPressEvent.
QPushButton* make_button(const QString& text, const QString& object_name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    button->setFocusPolicy(Qt::NoFocus); // keys belong to the login pad
    button->setMinimumSize(96, 80);
    return button;
}

} // namespace

// ctx_ and logic_ are held as references, so both must outlive the form.
TFM_MAIN::TFM_MAIN(AppContext& ctx, MainLogic& logic, QWidget* parent) : QWidget(parent), ctx_(ctx), logic_(logic)
{
    setObjectName(QStringLiteral("TFM_MAIN"));
    setWindowTitle(QStringLiteral("Zerimo"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    root->addWidget(build_header());

    auto* body = new QHBoxLayout;
    side_menu = build_side_menu();
    body->addWidget(side_menu);
    pages = new QStackedWidget(this);
    // Added first, so the pad is index 0, which show_keypad relies on.
    pages->addWidget(build_login_pad());
    page_interfaces = new QWidget(pages);
    page_interfaces->setObjectName(QStringLiteral("page_interfaces"));
    pages->addWidget(page_interfaces);
    body->addWidget(pages, 1);
    memo_log = new QPlainTextEdit(this);
    memo_log->setObjectName(QStringLiteral("memo_log"));
    memo_log->setReadOnly(true);
    memo_log->setMaximumBlockCount(1002);
    memo_log->hide();
    body->addWidget(memo_log, 1);
    root->addLayout(body, 1);

    sync_status = new SyncStatusBar(this);
    root->addWidget(sync_status);

    lbl_disk = new QLabel(this);
    lbl_disk->setObjectName(QStringLiteral("lbl_disk"));
    lbl_disk->setWordWrap(true);
    lbl_disk->hide();
    root->addWidget(lbl_disk);

    // Queued, so each line is appended from this form's event loop after the emitting call
    // returns, whichever thread emits it.
    connect(&ctx_.diag_log(), &DiagLog::line_added, this, &TFM_MAIN::append_diag_line, Qt::QueuedConnection);
    // When the pane opens it loads the whole stored history, because append_diag_line adds lines
    // only while the pane is visible.
    logic_.toggle_diag_log = [this] {
        memo_log->setVisible(!memo_log->isVisible());
        if (memo_log->isVisible())
            memo_log->setPlainText(ctx_.diag_log().lines().join('\n'));
    };

    // A 30-second tick with an immediate first call fills the labels at once; a shown minute may
    // run up to 30 seconds late.
    tmr_clock.setInterval(30000);
    connect(&tmr_clock, &QTimer::timeout, this, &TFM_MAIN::tmr_clockTimer);
    tmr_clock.start();
    tmr_clockTimer();
    // Single-shot: toggle_side_menu starts it each time the menu opens, hiding the menu 7 seconds
    // later.
    tmr_side_menu.setSingleShot(true);
    tmr_side_menu.setInterval(7000);
    connect(&tmr_side_menu, &QTimer::timeout, side_menu, &QWidget::hide);
    show_workplace();
}

QWidget* TFM_MAIN::build_header()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    auto* menu = make_button(QStringLiteral("☰"), QStringLiteral("btn_menu"), header);
    connect(menu, &QPushButton::clicked, this, &TFM_MAIN::toggle_side_menu);
    row->addWidget(menu);

    auto* names = new QGridLayout;
    const auto caption = [header](const QString& text) {
        auto* label = new QLabel(text, header);
        label->setObjectName(QStringLiteral("caption"));
        return label;
    };
    lbl_point = new QLabel(header);
    lbl_point->setObjectName(QStringLiteral("lbl_point"));
    lbl_workplace = new QLabel(header);
    lbl_workplace->setObjectName(QStringLiteral("lbl_workplace"));
    names->addWidget(caption(QStringLiteral("Торговая точка")), 0, 0);
    names->addWidget(lbl_point, 0, 1);
    names->addWidget(caption(QStringLiteral("Рабочее место")), 1, 0);
    names->addWidget(lbl_workplace, 1, 1);
    // In the header, beside the version line: the login pad keeps its
    // height on a 768-high screen.
    lbl_device_warning = new QLabel(header);
    lbl_device_warning->setObjectName(QStringLiteral("lbl_device_warning"));
    lbl_device_warning->setProperty("role", "warning");
    lbl_device_warning->setStyleSheet(QStringLiteral("font-size: 10pt;"));
    lbl_device_warning->setWordWrap(true);
    lbl_device_warning->hide();
    // The warning spans all three columns of row 2 beneath the names; column 2 takes the spare
    // width.
    names->addWidget(lbl_device_warning, 2, 0, 1, 3);
    names->setColumnStretch(2, 1);
    row->addLayout(names, 1);

    auto* clock = new QVBoxLayout;
    lbl_time = new QLabel(header);
    lbl_time->setObjectName(QStringLiteral("lbl_time"));
    lbl_time->setAlignment(Qt::AlignRight);
    lbl_date = new QLabel(header);
    lbl_date->setObjectName(QStringLiteral("lbl_date"));
    lbl_date->setAlignment(Qt::AlignRight);
    lbl_version = new QLabel(header);
    lbl_version->setObjectName(QStringLiteral("lbl_version"));
    lbl_version->setAlignment(Qt::AlignRight);
    clock->addWidget(lbl_time);
    clock->addWidget(lbl_date);
    clock->addWidget(lbl_version);
    row->addLayout(clock);
    return header;
}

QWidget* TFM_MAIN::build_login_pad()
{
    auto* pad = new QWidget(this);
    pad->setObjectName(QStringLiteral("login_pad"));
    auto* outer = new QVBoxLayout(pad);
    outer->addStretch();
    auto* title = new QLabel(QStringLiteral("Введите код сотрудника"), pad);
    title->setObjectName(QStringLiteral("lbl_login_title"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    edt_code = new QLineEdit(pad);
    edt_code->setObjectName(QStringLiteral("edt_code"));
    edt_code->setEchoMode(QLineEdit::Password);
    edt_code->setAlignment(Qt::AlignCenter);
    edt_code->setReadOnly(true); // typed through the pad and the main form's keys
    edt_code->setFocusPolicy(Qt::NoFocus);
    edt_code->setMaximumWidth(420);
    outer->addWidget(edt_code, 0, Qt::AlignHCenter);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    // Twelve keys in rows of three: key i goes to row i / 3, column i % 3, so "." (i = 9) lands at
    // row 3, column 0 and "⌫" (i = 11) at row 3, column 2 with the object name btn_key_back.
    const QString keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", "⌫"};
    for (int i = 0; i < 12; ++i) {
        const QString key = keys[i];
        auto* button = make_button(key, QStringLiteral("btn_key_") + (key == QStringLiteral("⌫") ? QStringLiteral("back") : key), pad);
        button->setMinimumSize(120, 88);
        connect(button, &QPushButton::clicked, this, [this, key] {
            if (key == QStringLiteral("⌫"))
                edt_code->backspace();
            else
                edt_code->insert(key);
        });
        grid->addWidget(button, i / 3, i % 3);
    }
    auto* clear = make_button(QStringLiteral("C"), QStringLiteral("btn_key_clear"), pad);
    clear->setMinimumSize(120, 88);
    connect(clear, &QPushButton::clicked, edt_code, &QLineEdit::clear);
    // Row 4 holds clear in column 0 and the enter key across columns 1 and 2.
    grid->addWidget(clear, 4, 0);
    auto* enter = make_button(QStringLiteral("Вход"), QStringLiteral("btn_enter"), pad);
    enter->setMinimumSize(250, 88);
    connect(enter, &QPushButton::clicked, this, &TFM_MAIN::btn_enterClick);
    grid->addWidget(enter, 4, 1, 1, 2);
    auto* centered = new QHBoxLayout;
    centered->addStretch();
    centered->addLayout(grid);
    centered->addStretch();
    outer->addLayout(centered);
    outer->addStretch();
    return pad;
}

QWidget* TFM_MAIN::build_side_menu()
{
    auto* menu = new QWidget(this);
    menu->setObjectName(QStringLiteral("side_menu"));
    auto* column = new QVBoxLayout(menu);
    auto* close = make_button(QStringLiteral("Закрыть"), QStringLiteral("btn_close"), menu);
    // close() runs closeEvent before it returns, so the flag tells closeEvent that this close came
    // from the menu and is reset right after; any other close sees it false.
    connect(close, &QPushButton::clicked, this, [this] {
        close_requested = true;
        this->close();
        close_requested = false;
    });
    btn_sync = make_button(QStringLiteral("Синхронизация"), QStringLiteral("btn_sync"), menu);
    // The menu is hidden before the question so the dialog does not open over it; sync_requested
    // is emitted only on a yes.
    connect(btn_sync, &QPushButton::clicked, this, [this] {
        side_menu->hide();
        if (ctx_.port().ask_yes_no(QStringLiteral("Внимание! Будет проведена синхронизация данных")))
            emit sync_requested();
    });
    auto* settings = make_button(QStringLiteral("Настройки"), QStringLiteral("btn_settings"), menu);
    connect(settings, &QPushButton::clicked, this, [this] {
        side_menu->hide();
        logic_.settings_prompt();
    });
    btn_support = make_button(QStringLiteral("Поддержка"), QStringLiteral("btn_support"), menu);
    connect(btn_support, &QPushButton::clicked, this, [this] {
        side_menu->hide();
        InputRequest request;
        request.caption = QStringLiteral("Введите пароль удаленного доступа");
        request.is_password = true;
        const auto typed = ctx_.port().input_value(request);
        if (!typed)
            return;
        // The typed password is compared with the stored support password, defaulting to the
        // installation's initial one; an empty expected password refuses every entry.
        const QString expected =
            ctx_.settings().read(QStringLiteral("settings_pwd_sup"), ctx_.installation().initial_settings_password);
        if (expected.isEmpty() || *typed != expected) {
            ctx_.port().show_message(QStringLiteral("Неверный пароль!"));
            return;
        }
        // The command is split into the program and its arguments and started detached, so it
        // keeps running on its own.
        QStringList parts = QProcess::splitCommand(ctx_.installation().remote_help_command);
        const QString program = parts.takeFirst();
        if (!QProcess::startDetached(program, parts))
            ctx_.port().show_message(QStringLiteral("Не удалось запустить программу удаленной помощи: ") + program);
    });
    // The support button shows only when a remote help command is configured.
    btn_support->setVisible(!ctx_.installation().remote_help_command.isEmpty());
    column->addWidget(close);
    column->addWidget(btn_sync);
    column->addWidget(settings);
    column->addWidget(btn_support);
    column->addStretch();
    // Kept so add_side_menu_button can insert above the trailing stretch.
    side_menu_column = column;
    menu->hide();
    return menu;
}

void TFM_MAIN::toggle_side_menu()
{
    // The hide timer is started only on opening; a manual close leaves it running, and its later
    // hide does nothing to a hidden menu.
    side_menu->setVisible(!side_menu->isVisible());
    if (side_menu->isVisible())
        tmr_side_menu.start();
}

void TFM_MAIN::show_workplace()
{
    const WorkplaceSettings& w = ctx_.workplace();
    // An empty name shows as a dash so the label never looks blank.
    lbl_point->setText(w.point_name.isEmpty() ? QStringLiteral("—") : w.point_name);
    lbl_workplace->setText(w.workplace_name.isEmpty() ? QStringLiteral("—") : w.workplace_name);
}

void TFM_MAIN::set_sync_button_visible(bool visible) { btn_sync->setVisible(visible); }

void TFM_MAIN::set_disk_warning(const QString& text)
{
    lbl_disk->setText(text);
    // Empty text both clears and hides the warning; set_device_warning follows the same rule.
    lbl_disk->setVisible(!text.isEmpty());
}

void TFM_MAIN::set_device_warning(const QString& text)
{
    lbl_device_warning->setText(text);
    lbl_device_warning->setVisible(!text.isEmpty());
}

QPushButton* TFM_MAIN::add_side_menu_button(const QString& text, const QString& object_name, std::function<void()> action)
{
    auto* button = make_button(text, object_name, side_menu);
    // The action is moved into the lambda; the menu is hidden before the action runs.
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        side_menu->hide();
        action();
    });
    // Above the stretch that keeps the buttons at the top.
    side_menu_column->insertWidget(side_menu_column->count() - 1, button);
    return button;
}

void TFM_MAIN::set_version(const QString& text) { lbl_version->setText(text); }


void TFM_MAIN::tmr_clockTimer()
{
    const QDateTime now = ctx_.clock().now();
    // Only the weekday name uses the Russian locale; dayOfWeek gives 1 for Monday through 7 for
    // Sunday, which is what QLocale::dayName expects, so a Wednesday shows as "dd.MM.yyyy, "
    // followed by the Russian name for day 3.
    const QLocale russian(QLocale::Russian);
    lbl_time->setText(now.toString(QStringLiteral("HH:mm")));
    lbl_date->setText(now.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(", ") + russian.dayName(now.date().dayOfWeek()));
}

// The code and the typed-word buffer are cleared before the check, so a code never stays in the
// field whatever the result.
void TFM_MAIN::btn_enterClick()
{
    const QString code = edt_code->text();
    edt_code->clear();
    typed_keys_.clear();
    if (!logic_.checkPassword(code)) {
        show_keypad();
        return;
    }
    // A successful login with no interface rows returns straight to the pad.
    if (!logic_.interface_rows().isEmpty())
        construct_interface();
    else
        show_keypad();
}

void TFM_MAIN::construct_interface()
{
    // The page is reused on every login: the old layout must go before a new one can be set on the
    // widget, and its direct child widgets are deleted so the previous buttons do not pile up.
    delete page_interfaces->layout();
    qDeleteAll(page_interfaces->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* outer = new QVBoxLayout(page_interfaces);
    outer->addStretch();
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    const QList<InterfaceRow>& rows = logic_.interface_rows();
    for (int i = 0; i < rows.size(); ++i) {
        // Copied so the click lambda below captures the row by value.
        const InterfaceRow row = rows[i];
        auto* button = make_button(row.name, QStringLiteral("btn_interface_%1").arg(row.value), page_interfaces);
        // The position in the top right corner: the digit that opens it from the keyboard.
        auto* corner = new QVBoxLayout(button);
        auto* number = new QLabel(QString::number(i + 1), button);
        number->setObjectName(QStringLiteral("lbl_interface_number"));
        corner->addWidget(number, 0, Qt::AlignTop | Qt::AlignRight);
        connect(button, &QPushButton::clicked, this, [this, row] { btn_interfaceClick(row.value); });
        // Two buttons per row; with an odd count the last one spans both columns, so with 5 rows
        // button i = 4 sits at row 2, column 0, two columns wide.
        const bool last_alone = i == rows.size() - 1 && rows.size() % 2 == 1;
        grid->addWidget(button, i / 2, i % 2, 1, last_alone ? 2 : 1);
    }
    outer->addLayout(grid);
    outer->addStretch();
    auto* back = make_button(QStringLiteral("Назад"), QStringLiteral("btn_interfaces_back"), page_interfaces);
    connect(back, &QPushButton::clicked, this, [this] {
        // Leaving the page without a choice tells the logic the choice was cancelled before the
        // pad returns.
        logic_.cancel_interface_choice();
        show_keypad();
    });
    outer->addWidget(back);
    pages->setCurrentWidget(page_interfaces);
}

void TFM_MAIN::btn_interfaceClick(int value)
{
    // After open_Interface returns, the main screen goes back to the pad ready for the next login.
    logic_.open_Interface(value);
    show_keypad();
}

void TFM_MAIN::show_keypad()
{
    edt_code->clear();
    pages->setCurrentIndex(0);
}

void TFM_MAIN::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // On the interface page only Escape and the digits 1–9 act, and a digit only if that many rows
    // exist: with 3 rows, key 4 gives index 3, which is not below 3, so it is ignored; any other
    // key is swallowed.
    if (pages->currentWidget() == page_interfaces) {
        const QList<InterfaceRow>& rows = logic_.interface_rows();
        if (key == Qt::Key_Escape) {
            logic_.cancel_interface_choice();
            show_keypad();
        } else if (key >= Qt::Key_1 && key <= Qt::Key_9 && key - Qt::Key_1 < rows.size()) {
            btn_interfaceClick(rows[key - Qt::Key_1].value);
        }
        return;
    }
    // typed_keys_ holds every printable key and the code field only digits and points, so typing
    // "12a3" and Return logs in with code "123", while typing "exit" closes instead of logging in.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Typed words are commands of the main form: "exit" closes the program.
        const QString typed = typed_keys_;
        typed_keys_.clear();
        if (typed.compare(QLatin1String("exit"), Qt::CaseInsensitive) == 0) {
            edt_code->clear();
            close_requested = true;
            close();
            close_requested = false;
            return;
        }
        btn_enterClick();
        return;
    }
    if (key == Qt::Key_Backspace) {
        edt_code->backspace();
        // Backspace trims both buffers by one character, keeping them in step for digit entry.
        typed_keys_.chop(1);
        return;
    }
    if (key == Qt::Key_Escape) {
        edt_code->clear();
        typed_keys_.clear();
        return;
    }
    const QString text = event->text();
    // Keys without text, such as arrows or function keys, go to the base handler and are not
    // recorded.
    if (text.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    typed_keys_ += text;
    if (text.size() == 1 && (text[0].isDigit() || text == QLatin1String(".")))
        edt_code->insert(text);
}

void TFM_MAIN::closeEvent(QCloseEvent* event)
{
    // AppTerminate gets whether the close came from the menu or "exit" and whether an interface is
    // open (current_interface not 0); its answer decides whether the window closes.
    if (logic_.AppTerminate(close_requested, logic_.current_interface != 0))
        event->accept();
    else
        event->ignore();
}

void TFM_MAIN::append_diag_line(const QString& line)
{
    // Lines that arrive while the pane is hidden are skipped here and picked up when
    // toggle_diag_log reloads the history.
    if (memo_log->isVisible())
        memo_log->appendPlainText(line);
}
