#pragma once

class FaultTable;
class RequestLog;
class Router;

// Test control under /__admin/: faults per path and the request log.
class AdminEndpoints
{
public:
    AdminEndpoints(FaultTable& faults, RequestLog& log) : faults_(faults), log_(log) {}
    void add_to(Router& router);

private:
    FaultTable& faults_;
    RequestLog& log_;
};
