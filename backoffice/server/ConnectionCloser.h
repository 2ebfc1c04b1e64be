#pragma once

#include <string>

// Ends the server side of one accepted TCP connection, found by its two
// endpoints, so that the client gets no answer at all. The HTTP library does
// not hand its sockets to request handlers, so the socket is looked up among
// the process's descriptors. Works the same under TLS (the TCP stream ends).
bool close_client_connection(int local_port, const std::string& remote_addr, int remote_port);
