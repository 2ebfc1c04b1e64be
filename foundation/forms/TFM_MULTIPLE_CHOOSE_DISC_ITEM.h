#pragma once

#include "UserPort.h"

#include <QDialog>

class QTableWidget;
class QPushButton;

// The list picker over one to three columns: striped rows, centred cells,
// "Принять" (Enter or a double tap), "Отмена" (Escape) and, for notes,
// "Прим. ручные" to type a note instead.
class TFM_MULTIPLE_CHOOSE_DISC_ITEM : public QDialog
{
    Q_OBJECT
public:
    explicit TFM_MULTIPLE_CHOOSE_DISC_ITEM(const ListChoiceRequest& request, QWidget* parent = nullptr);

    ListChoiceAnswer answer() const { return answer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose();

    QTableWidget* grid_ = nullptr;
    QPushButton* accept_ = nullptr;
    ListChoiceAnswer answer_;
};
