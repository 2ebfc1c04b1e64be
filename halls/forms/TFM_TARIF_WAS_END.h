#pragma once

#include <QDialog>

// "Тарификатор": the notice that a session's time is up, with "Прочитано",
// "Открыть чек" and "Закрыть".
class TFM_TARIF_WAS_END : public QDialog
{
    Q_OBJECT
public:
    enum Choice { Closed, Read, OpenOrder };
    TFM_TARIF_WAS_END(const QString& text, QWidget* parent = nullptr);
    Choice choice() const { return choice_; }

private:
    Choice choice_ = Closed;
};
