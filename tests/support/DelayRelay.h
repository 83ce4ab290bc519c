// A TCP relay on 127.0.0.1 that holds every chunk it passes a fixed time
// in each direction, in order: a database server as if across a network
// of that round trip (benchmarks). Connections made to Port() are relayed
// to the target, each over a connection of its own.
#pragma once
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DelayRelay {
public:
    // holdUs: microseconds each chunk is held each way (half the round trip).
    DelayRelay(const QString& host, int port, int holdUs);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;
    int Port() const { return port_; }

private:
    void acceptLoop();
    void pump(int from, int to);
    QString host_;
    int targetPort_;
    int holdUs_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
