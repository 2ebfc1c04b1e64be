#pragma once

#include "GameScreenLogic.h"
#include "GameSessions.h"
#include "HallMap.h"
#include "ObjectDesignLogic.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <optional>

class AppContext;
class ObjectButton;
class QCheckBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

// The hall map in its four modes: the designer ("create"), the table choice
// of an order ("use"), the waiter's hall ("of") and the time billing
// ("game"). Draws what HallMap answers and forwards taps to the logic.
class TFM_OBJECT_DESIGN : public QDialog
{
    Q_OBJECT
public:
    TFM_OBJECT_DESIGN(AppContext& ctx, HallMap& map, ObjectDesignLogic& logic, GameScreenLogic* game, GameSessions* sessions,
                      QWidget* parent = nullptr);

    // "use": the object chosen; nothing when the map was closed.
    const std::optional<TableChoice>& chosen() const { return chosen_; }

    // Redraws the shown hall (show_restaruant_map).
    void show_restaruant_map();
    // The hall shown (0 with halls off).
    void show_hall(int location_id);
    int zoom() const;
    void set_zoom(int zoom);
    // Taps an object as a finger would (tests and the keyboard).
    void click_object(int object_id, bool on_status = false);
    int selected_object() const { return selected_object_; }
    // The first free object of the hall shown, 0 when none.
    int first_free_object() const;
    QGraphicsView* view() const { return view_; }
    // "Журнал": the booking journal of this map's mode; empty when none.
    std::function<void()> open_journal;

private:
    void build_halls_column(QWidget* parent, QVBoxLayout* column);
    QWidget* build_designer_panel();
    QWidget* build_game_panel();
    QWidget* build_orders_list(QWidget* parent);
    void show_games();
    // Opens an order from the orders list in the sales screen; the waiter's
    // hall closes when the sales screen asks for it.
    void open_order(int sales_mode, int order_id, int object_id);
    // The magnifier: an order found by its number, opened after a question.
    void find_order();
    void set_design_mode(bool on);
    void object_dropped(int object_id, QPointF position);
    void align_objects();
    void place_objects();
    void add_object_to_map();
    void ask_default_size(bool height);
    void show_session_tab();
    void notice_round();
    void start_timers();
    double scale() const;

    AppContext& ctx_;
    HallMap& map_;
    ObjectDesignLogic& logic_;
    GameScreenLogic* game_;
    GameSessions* sessions_;
    MapMode mode_;
    bool halls_on_ = false;
    int location_id_ = 0;
    bool design_mode_ = false;
    int selected_object_ = 0;
    QString search_; // the number the orders list is narrowed to
    int default_h_ = 200, default_w_ = 200;
    std::optional<TableChoice> chosen_;
    QList<map_object> objects_;

    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QSlider* zoom_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* clock_ = nullptr;
    QPushButton* design_toggle_ = nullptr;
    QPushButton* clear_hall_ = nullptr;
    QWidget* designer_panel_ = nullptr;
    QListWidget* object_list_ = nullptr;
    QHash<int, QPushButton*> hall_buttons_;
    // session tab
    QLabel* tab_text_ = nullptr;
    QLabel* preview_ = nullptr;
    QCheckBox* timed_ = nullptr;
    QSpinBox* hours_ = nullptr;
    QSpinBox* minutes_ = nullptr;
    QPushButton *start_ = nullptr, *extend_ = nullptr, *close_ = nullptr, *close_planned_ = nullptr, *view_order_ = nullptr,
                *barcode_ = nullptr;
    QCheckBox* notice_box_ = nullptr;
    QTableWidget* games_ = nullptr;
    QList<game_order_row> game_rows_;
    QTimer* auto_close_timer_ = nullptr;
    QTimer* notice_timer_ = nullptr;
};

// What opening the map needs besides the context.
struct ObjectDesignServices
{
    AppContext& ctx;
    TDM_WORK_BASE& work;
    PowerRelay* relay = nullptr;
    // Opens the sales screen; the order id on it when it closed and whether
    // the caller should close too.
    std::function<std::pair<int, bool>(int mode, int order_id, int table_id)> open_sales;
    std::function<QString(int order_id)> print_barcode;
    // The prepayment of an order (the cashier desk's); true when taken.
    std::function<bool(int order_id)> prepay;
    // The booking journal in mode "bs" or "game" (the map redraws after it).
    std::function<void(const QString& mode)> journal;
};

// Opens the map in `mode` ("create", "use", "of", "game") for an order's
// current object and the order ("use"). In "use" the chosen object, or id 0
// named "Нет" with service -1 when the map was closed.
TableChoice show_obj_design_form(ObjectDesignServices& services, const QString& mode, int object_id, int order_id,
                                 QWidget* parent);
