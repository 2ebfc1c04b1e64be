#pragma once

class Accounts;
class Router;
class Store;

// Login, logout, the internet check and the account check.
class SessionEndpoints
{
public:
    SessionEndpoints(Store& store, Accounts& accounts) : store_(store), accounts_(accounts) {}
    void add_to(Router& router);

private:
    Store& store_;
    Accounts& accounts_;
};
