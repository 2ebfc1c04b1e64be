#pragma once

#include "StopList.h"

#include <QDialog>

class AppContext;
class MenuCache;
class QGridLayout;
class QScrollArea;
class QTableWidget;

// The stop list screen: the catalogue on the left (a tap on an item stops
// it), the stopped items on the right with "Удалить", and "Закрыть". On
// closing, the change mark is written and the menu cache refreshed.
class TFM_STOP_LIST : public QDialog
{
    Q_OBJECT
public:
    TFM_STOP_LIST(AppContext& ctx, MenuCache& cache, QWidget* parent = nullptr);

    StopList& stop_list() { return stop_list_; }

protected:
    void done(int result) override;

private:
    void construct_menu_slist(int parent_id);
    void show_stop_list();
    void btn_ok_div_orderClick();

    AppContext& ctx_;
    StopList stop_list_;
    QList<StopListEntry> page_;
    QList<StoppedItem> stopped_;
    QWidget* catalogue_ = nullptr;
    QGridLayout* buttons_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QTableWidget* list_ = nullptr;
};

// Opens the stop list screen after the right can_stop_list (or the point
// password pwdStopList); false when refused.
bool open_stop_list_screen(AppContext& ctx, MenuCache& cache, QWidget* parent);
