#pragma once

#include "ReferenceSync.h"

#include <QString>

class Router;
class Store;

// Sets the stock remain of an item in a warehouse (the caller holds the lock).
bool set_remain(Store& store, int item, int warehouse, double quantity, QString* error);

// Reference data download, stock remains and deletions.
class ReferenceEndpoints
{
public:
    explicit ReferenceEndpoints(Store& store) : sync_(store) {}
    void add_to(Router& router);

private:
    ReferenceSync sync_;
};

// Test control of the reference data: change, touch, add or delete one row,
// set a stock remain. Only names of the store's own tables and columns are
// accepted.
class DataAdminEndpoints
{
public:
    explicit DataAdminEndpoints(Store& store) : store_(store) {}
    void add_to(Router& router);

private:
    Store& store_;
};
