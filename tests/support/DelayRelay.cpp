#include "DelayRelay.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <deque>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

void NoDelay(int s) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectTo(const QString& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int s = -1;
    for (addrinfo* a = found; a && s < 0; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            close(s);
            s = -1;
        }
    }
    freeaddrinfo(found);
    if (s >= 0) NoDelay(s);
    return s;
}

bool WriteAll(int s, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

DelayRelay::DelayRelay(const QString& host, int port, int holdUs) : host_(host), targetPort_(port), holdUs_(holdUs) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayRelay::~DelayRelay() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int s : sockets_) shutdown(s, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    for (int s : sockets_) close(s);
    close(listen_);
}

void DelayRelay::acceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const int client = accept(listen_, nullptr, nullptr);
        if (client < 0) continue;
        NoDelay(client);
        const int server = ConnectTo(host_, targetPort_);
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.push_back(client);
        if (server < 0) {
            shutdown(client, SHUT_RDWR);
            continue;
        }
        sockets_.push_back(server);
        threads_.emplace_back([this, client, server] { pump(client, server); });
        threads_.emplace_back([this, client, server] { pump(server, client); });
    }
}

// One direction: what arrives is sent on once it has been held holdUs_.
void DelayRelay::pump(int from, int to) {
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool ended = false;
    char buffer[65536];
    while (!stop_) {
        const Clock::time_point now = Clock::now();
        while (!held.empty() && held.front().first <= now) {
            if (!WriteAll(to, held.front().second)) return;
            held.pop_front();
        }
        if (ended && held.empty()) {
            shutdown(to, SHUT_WR);
            return;
        }
        const auto wait = held.empty() ? std::chrono::microseconds(100000)
                                       : std::chrono::duration_cast<std::chrono::microseconds>(held.front().first - now);
        timespec t{static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000) * 1000};
        pollfd p{from, POLLIN, 0};
        if (ppoll(&p, ended ? 0 : 1, &t, nullptr) <= 0) continue;
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended = true;
            continue;
        }
        held.emplace_back(Clock::now() + std::chrono::microseconds(holdUs_), std::string(buffer, static_cast<size_t>(n)));
    }
}
