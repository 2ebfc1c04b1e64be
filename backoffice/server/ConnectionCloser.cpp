/*
 * Finds and ends one accepted TCP connection by looking through the process's own open
 * descriptors. close_client_connection lists /proc/self/fd and turns each numeric entry into a
 * descriptor. matches asks the kernel for that socket's local and peer addresses, and endpoint_of
 * turns them into text and a port number. The first descriptor whose local port, peer address and
 * peer port all match is shut down in both directions, and the scan stops there.
 */
#include "ConnectionCloser.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

struct Endpoint
{
    std::string addr;
    int port = -1;
};

// Writes the address as text and the port in host byte order. Only IPv4 and IPv6 are handled; any
// other family returns false, so such a socket never matches.
bool endpoint_of(const sockaddr_storage& storage, Endpoint& out)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        out = {text, ntohs(in->sin_port)};
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        out = {text, ntohs(in6->sin6_port)};
        return true;
    }
    return false;
}

// A descriptor that is not a socket fails getsockname and is skipped. Only the local port is
// compared, not the local address.
bool matches(int fd, int local_port, const std::string& remote_addr, int remote_port)
{
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    Endpoint endpoint;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || !endpoint_of(local, endpoint)
        || endpoint.port != local_port)
        return false;
    sockaddr_storage peer{};
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || !endpoint_of(peer, endpoint))
        return false;
    return endpoint.port == remote_port && endpoint.addr == remote_addr;
}

} // namespace

bool close_client_connection(int local_port, const std::string& remote_addr, int remote_port)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool closed = false;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // This rejects "." and "..", names with trailing characters, and the descriptor opendir
        // itself holds open.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        if (matches(int(fd), local_port, remote_addr, remote_port)) {
            // shutdown, not close: the library still owns the descriptor and closes it itself.
            shutdown(int(fd), SHUT_RDWR);
            closed = true;
            // Stops at the first match, so at most one connection is ended per call.
            break;
        }
    }
    closedir(dir);
    return closed;
}
