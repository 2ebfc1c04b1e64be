#pragma once

#include "SalesScreen.h"

class AppContext;
class MenuCache;
class OrderStatusBoard;
class QWidget;
class TDM_WORK_BASE;

// What the caller gets back from the sales screen.
struct SalesScreenResult
{
    int order_id = 0;        // the order on the screen when it closed (0 when it did not open)
    bool close_list = false; // the screen closed itself: the caller's list closes too
};

// The services a sales screen is opened with; the parts of the program that
// are not built yet leave their hooks empty.
struct SalesScreenServices
{
    AppContext& ctx;
    MenuCache& cache;
    TDM_WORK_BASE& work;
    SalesScreenHooks hooks;
    OrderStatusBoard* board = nullptr;
};

// The one entry to the sales screen. When a sales screen is open already
// its window is brought forward and 0 comes back.
SalesScreenResult open_sales_screen(SalesScreenServices& services, const SalesScreenRequest& request, QWidget* parent);
