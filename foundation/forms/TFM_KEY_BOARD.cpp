/*
 * Builds the modal input pad from an InputRequest and keeps a copy of its InputPadRules, which set
 * the field's validator, starting text, alignment and masking, which keys appear or are enabled,
 * and the value handed back. Pad keys and physical keys end in the same field: digits and the
 * point go through type, which inserts at the cursor; fraction keys replace the whole text;
 * backspace and clear act on the field directly. confirm asks the rules for the result and either
 * stores it and accepts, or marks the field invalid, beeps and stays open; the mark is dropped on
 * the next text change. Keys never take the focus, so the field keeps the cursor throughout.
 */
#include "TFM_KEY_BOARD.h"

#include "touch_style.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Lets the field hold only what the pad's rules accept, whether typed on
// the keyboard or pressed on the pad.
class PadValidator : public QValidator
{
public:
    // The validator keeps its own copy of the rules, so it does not depend on the dialog's member.
    PadValidator(InputPadRules rules, QObject* parent) : QValidator(parent), rules_(std::move(rules)) {}
    State validate(QString& input, int&) const override
    {
        // There is no Intermediate state: an edit is kept only if the whole resulting text is
        // accepted, otherwise the line edit refuses it and the text stays as before.
        return rules_.accepts(input) ? Acceptable : Invalid;
    }

private:
    InputPadRules rules_;
};

// Key height in pixels; make_key adds 24 for the minimum width, so a key is at least 108 by 84.
constexpr int kKeySize = 84;

} // namespace

TFM_KEY_BOARD::TFM_KEY_BOARD(const InputRequest& request, QWidget* parent) : QDialog(parent), rules_(request)
{
    setObjectName(QStringLiteral("TFM_KEY_BOARD"));
    setWindowTitle(request.caption);
    setModal(true);
    build(request);
    settle_touch_layout(this);
}

void TFM_KEY_BOARD::build(const InputRequest& request)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);

    caption_ = new QLabel(request.caption, this);
    caption_->setObjectName(QStringLiteral("caption"));
    caption_->setProperty("role", "title");
    caption_->setProperty("alarm", rules_.alarm_captions());
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("edt_value"));
    field_->setValidator(new PadValidator(rules_, field_));
    field_->setText(rules_.starting_text());
    field_->setAlignment(rules_.is_number() ? Qt::AlignRight : Qt::AlignLeft);
    field_->setMinimumHeight(72);
    // For numbers the request's initial value shows as a grey hint only while the field is empty.
    if (rules_.is_number())
        field_->setPlaceholderText(request.initial);
    if (rules_.masked())
        field_->setEchoMode(QLineEdit::Password);
    // Drops the invalid mark that confirm sets as soon as the text changes; refresh_style is
    // called after each change of the property so the field's look follows it.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (field_->property("invalid").toBool()) {
            field_->setProperty("invalid", false);
            refresh_style(field_);
        }
    });
    column->addWidget(field_);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    add_digit_keys(grid);
    if (rules_.shows_fractions())
        add_fraction_keys(grid);
    // The tall keys go to the right of everything else: column 3 after the 3-wide digit block, or
    // column 4 when the fractions take column 3.
    const int side = rules_.shows_fractions() ? 4 : 3;
    QPushButton* back = make_key(QStringLiteral("←"), "btn_backspace");
    QPushButton* clear = make_key(QStringLiteral("C"), "btn_clear");
    for (QPushButton* tall : {back, clear})
        tall->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(back, &QPushButton::clicked, field_, &QLineEdit::backspace);
    connect(clear, &QPushButton::clicked, field_, &QLineEdit::clear);
    // Backspace spans rows 0–1 and clear spans rows 2–3, matching the four rows of digits.
    grid->addWidget(back, 0, side, 2, 1);
    grid->addWidget(clear, 2, side, 2, 1);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    QPushButton* cancel = make_key(QStringLiteral("Отмена"), "btn_cancel", "secondary");
    QPushButton* ok = make_key(QStringLiteral("ОК"), "btn_ok", "primary");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &TFM_KEY_BOARD::confirm);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    column->addLayout(buttons);

    // The field takes the focus at start, so typing on the keyboard goes straight into it.
    field_->setFocus();
}

void TFM_KEY_BOARD::add_digit_keys(QGridLayout* grid)
{
    // Rows run from 7-8-9 at the top down to 1-2-3, above the row with 0.
    static const char* const rows[3][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString digit = QLatin1String(rows[r][c]);
            QPushButton* key = make_key(digit, "btn_digit");
            // The digit is captured by value, so each key types its own digit.
            connect(key, &QPushButton::clicked, this, [this, digit] { type(digit); });
            grid->addWidget(key, r, c);
        }
    }
    QPushButton* zero = make_key(QStringLiteral("0"), "btn_digit");
    connect(zero, &QPushButton::clicked, this, [this] { type(QStringLiteral("0")); });
    // With the point key, 0 spans two columns and the point takes the third; without it, 0 spans
    // all three.
    if (rules_.shows_point()) {
        grid->addWidget(zero, 3, 0, 1, 2);
        QPushButton* point = make_key(QStringLiteral("."), "btn_point");
        point->setEnabled(rules_.sign_keys_enabled());
        connect(point, &QPushButton::clicked, this, [this] { type(QStringLiteral(".")); });
        grid->addWidget(point, 3, 2);
    } else {
        grid->addWidget(zero, 3, 0, 1, 3);
    }
}

void TFM_KEY_BOARD::add_fraction_keys(QGridLayout* grid)
{
    int row = 0;
    // One fraction per row in column 3, starting at row 0.
    for (const QString& fraction : InputPadRules::fractions()) {
        QPushButton* key = make_key(fraction, "btn_fraction");
        key->setEnabled(rules_.sign_keys_enabled());
        // A quick fraction is the whole quantity, not a digit to append.
        connect(key, &QPushButton::clicked, this, [this, fraction] { field_->setText(fraction); });
        grid->addWidget(key, row++, 3);
    }
}

QPushButton* TFM_KEY_BOARD::make_key(const QString& caption, const char* object_name, const char* role)
{
    auto* key = new QPushButton(caption, this);
    key->setObjectName(QLatin1String(object_name));
    // A key with a role (the "ОК" and "Отмена" buttons) gets only that role; every other key gets
    // the rules' alarm flag instead.
    if (role)
        key->setProperty("role", role);
    else
        key->setProperty("alarm", rules_.alarm_captions());
    key->setMinimumSize(kKeySize + 24, kKeySize);
    // The field keeps the keyboard focus while keys are touched.
    key->setFocusPolicy(Qt::NoFocus);
    key->setAutoDefault(false);
    return key;
}

void TFM_KEY_BOARD::type(const QString& text)
{
    // insert validates its result, so a digit or point the rules refuse leaves the text unchanged.
    field_->insert(text);
}

void TFM_KEY_BOARD::confirm()
{
    // An empty result from the rules means the text is not acceptable as an answer; the dialog
    // then stays open for correction.
    const std::optional<QString> result = rules_.result(field_->text());
    if (!result) {
        field_->setProperty("invalid", true);
        refresh_style(field_);
        QApplication::beep();
        return;
    }
    value_ = result;
    accept();
}

void TFM_KEY_BOARD::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter confirm through the rules, Escape rejects, and Backspace edits the field,
    // all without the base dialog's handling of these keys.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        confirm();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Backspace:
        field_->backspace();
        return;
    default:
        // Keys that reach the pad itself (the field lost the focus) still type.
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            type(event->text());
            return;
        }
        QDialog::keyPressEvent(event);
    }
}
