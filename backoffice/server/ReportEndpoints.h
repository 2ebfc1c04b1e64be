#pragma once

class Router;
class Store;

// The cash and deposit report data a workstation asks for, computed from the
// documents this back office holds: uploaded receipts and cash documents,
// and the deposit movements.
//
// get_cash_report_data.php (change_id = the shift's back-office id, cash_id):
// one line per cash operation type, "cashid;cashname;inout_type;inout_name;
// sum_start;sum_in;sum_out;sum_end". Line type 0 "Продажи" holds the cash
// taken by the shift's receipts (refunds as money out); each cash document
// type holds its cash-ins and cash-outs, those before the shift's opening in
// the starting balance. "empty" when there is nothing.
//
// get_dep_report_data.php (workplaceid, idautomated_point): the deposit
// movements since the newest shift of the point opened, "clid;fio;employ;
// depos;fromfront;dtime" (fromfront 1 for a movement made at a workplace).
class ReportEndpoints
{
public:
    explicit ReportEndpoints(Store& store) : store_(store) {}
    void add_to(Router& router);

private:
    Store& store_;
};
