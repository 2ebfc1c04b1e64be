#pragma once

#include "Documents.h"
#include "Http.h"

class Router;
class Store;

// Everything the workstation uploads (recieveDoc.php by kind, cash
// documents, statistics) and the receipt lookup for returns.
class UploadEndpoints
{
public:
    explicit UploadEndpoints(Store& store) : store_(store), documents_(store) {}
    void add_to(Router& router);

    Documents& documents() { return documents_; }

private:
    Answer receive(const Call& call);
    Answer single(const Call& call, const QString& type);
    Answer order(const Call& call, const QString& type);
    Answer records(const Call& call, const QString& type, const QString& prefix);
    Answer scripts(const Call& call);
    Answer front_status(const Call& call);
    Answer cash(const Call& call);
    Answer receipt_for_return(const Call& call);

    Store& store_;
    Documents documents_;
};
