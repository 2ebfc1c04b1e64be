#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class AppContext;
class GameSessions;
class HallMap;
class MenuCache;
class TDM_WORK_BASE;
class ScriptedPort;

// What the screens of the catalogue are opened on: a venue with its data
// and the program's main window as large as the screen.
struct LayoutVenue
{
    AppContext& ctx;
    ScriptedPort& port;
    TDM_WORK_BASE& work;
    MenuCache& menu;
    HallMap& map;
    GameSessions& sessions;
    QWidget& main_window;
    int order_id = 0;       // an order with long names and large sums, printed
    int game_order_id = 0;  // an order of the billiard table with a planned session
    int game_object_id = 0; // the billiard table
};

// One screen as the program opens it: the windows it shows, lowest first,
// and everything they need kept alive for as long as they are open.
struct OpenedScreen
{
    OpenedScreen() = default;
    OpenedScreen(OpenedScreen&&) = default;
    OpenedScreen& operator=(OpenedScreen&&) = default;
    // Windows go before what they were opened on.
    ~OpenedScreen()
    {
        while (!keep.empty())
            keep.pop_back();
    }

    QList<QWidget*> windows;
    std::vector<std::shared_ptr<void>> keep;

    template <class T>
    T* hold(std::shared_ptr<T> object)
    {
        keep.push_back(object);
        return object.get();
    }
    template <class W>
    W* window(std::shared_ptr<W> w)
    {
        windows.append(w.get());
        return hold(std::move(w));
    }
};

// Every top-level screen and dialog of the program, each opened the way the
// program opens it (a full-screen one as large as the main window), not yet
// shown. `forms` are the form classes it is made of: the catalogue test
// fails when a form class of the program is in no entry.
struct ScreenEntry
{
    QString name;
    QStringList forms;
    bool full_screen = false;
    std::function<OpenedScreen(LayoutVenue&)> open;
};

const QList<ScreenEntry>& screen_catalogue();
