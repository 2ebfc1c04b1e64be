/*
 * Shows the time-is-up text with three buttons. Each button records its Choice and accepts the
 * dialog; closing the window instead rejects it and leaves choice at Closed.
 */
#include "TFM_TARIF_WAS_END.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFM_TARIF_WAS_END::TFM_TARIF_WAS_END(const QString& text, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFM_TARIF_WAS_END"));
    setWindowTitle(QStringLiteral("Тарификатор"));
    setModal(true);
    auto* column = new QVBoxLayout(this);
    // The label gets a copy of the text with each "\r\n" turned into "\n"; the caller's string is
    // left as it is.
    auto* label = new QLabel(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
    label->setObjectName(QStringLiteral("lbl_text"));
    label->setProperty("role", "message");
    label->setWordWrap(true);
    column->addWidget(label, 1);
    auto* row = new QHBoxLayout;
    const auto button = [&](const QString& caption, const char* role, Choice choice) {
        auto* b = new QPushButton(caption, this);
        b->setProperty("role", role);
        b->setMinimumHeight(64);
        b->setAutoDefault(false);
        row->addWidget(b);
        // choice is captured by value, so each button keeps its own Choice.
        connect(b, &QPushButton::clicked, this, [this, choice] {
            choice_ = choice;
            accept();
        });
    };
    button(QStringLiteral("Прочитано"), "primary", Read);
    button(QStringLiteral("Открыть чек"), "primary", OpenOrder);
    button(QStringLiteral("Закрыть"), "secondary", Closed);
    column->addLayout(row);
    // At least the buttons' width: a minimum of its own would let the
    // layout squeeze them over each other.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(520);
}
