#pragma once

#include "TPrintThread.h"

#include <QDialog>
#include <QList>

class AppContext;
class QLabel;
class QListWidget;
class QPushButton;

// The print queue's documents that failed, with their attempts and last
// error: "Повторить" gives the chosen one its attempts back, and the queue
// prints it on its next pass. Reached from the main screen's side menu.
class ParkedPrintJobsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ParkedPrintJobsDialog(AppContext& ctx, QWidget* parent = nullptr);

    // Reads the failed documents again.
    void reload();

private:
    void retry();

    AppContext& ctx_;
    QList<FailedPrintJob> jobs_;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* retry_ = nullptr;
};
