/*
 * Lists the print queue's failed documents and lets one be put back into the queue. reload asks
 * TPrintThread for the failed jobs over the context's database connection, keeps them in jobs_ and
 * adds one list row per job in the same order, so a list row indexes jobs_ directly. Retry hands
 * the chosen job's row_id to TPrintThread::retry_job and then reloads. The retry button's enabled
 * state follows the list's current row, and an empty queue swaps the list for a label saying
 * everything was printed.
 */
#include "ParkedPrintJobsDialog.h"

#include "AppContext.h"
#include "TDM_BASE.h"
#include "UserPort.h"
#include "touch_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ParkedPrintJobsDialog::ParkedPrintJobsDialog(AppContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx)
{
    setObjectName(QStringLiteral("ParkedPrintJobsDialog"));
    setWindowTitle(QStringLiteral("Очередь печати"));
    setModal(true);
    setMinimumSize(720, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 22);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Не распечатанные документы очереди"), this);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lst_failed_jobs"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setWordWrap(true);
    column->addWidget(list_, 1);
    empty_ = new QLabel(QStringLiteral("Все документы очереди распечатаны"), this);
    empty_->setObjectName(QStringLiteral("lbl_no_failed_jobs"));
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btn_close"));
    close->setProperty("role", "secondary");
    retry_ = new QPushButton(QStringLiteral("Повторить"), this);
    retry_->setObjectName(QStringLiteral("btn_retry"));
    retry_->setProperty("role", "primary");
    for (QPushButton* button : {close, retry_}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        buttons->addWidget(button, 1);
    }
    column->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(retry_, &QPushButton::clicked, this, &ParkedPrintJobsDialog::retry);
    // When reload clears the list the current row becomes -1, so this also disables retry until a
    // row is chosen again.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { retry_->setEnabled(row >= 0); });
    reload();
    settle_touch_layout(this);
}

void ParkedPrintJobsDialog::reload()
{
    // jobs_ and the list rows must stay in step: retry reads jobs_ at the list's current row.
    jobs_ = TPrintThread::failed_jobs(ctx_.base().dbConnect());
    list_->clear();
    for (const FailedPrintJob& job : jobs_)
        list_->addItem(TPrintThread::job_text(job));
    list_->setVisible(!jobs_.isEmpty());
    empty_->setVisible(jobs_.isEmpty());
    // Choosing the first row makes retry usable at once without a tap on the list.
    if (!jobs_.isEmpty())
        list_->setCurrentRow(0);
    // Set here as well because setCurrentRow(0) emits no currentRowChanged when the row is already
    // 0.
    retry_->setEnabled(list_->currentRow() >= 0);
}

void ParkedPrintJobsDialog::retry()
{
    const int row = list_->currentRow();
    if (row < 0 || row >= jobs_.size())
        return; // the button is disabled without a row
    // retry_job answers false when the job could not be put back; the person then sees a message.
    if (!TPrintThread::retry_job(ctx_.base().dbConnect(), jobs_.at(row).row_id))
        ctx_.port().show_message(QStringLiteral("Не удалось вернуть документ в очередь печати"));
    // Reloads whether or not the retry succeeded, so the rows show what the database holds now.
    reload();
}
