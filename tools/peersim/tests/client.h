// client.h - a plain socket client that speaks to the simulator byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace peersim_test {

inline constexpr char kHello[] =
    "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<session-hello host=\"test\" version=\"1\"/>\n";

inline std::string hello_from(const std::string &engine) {
    return "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<session-hello host=\"" + engine +
           "\" version=\"1\"/>\n";
}

inline std::string reply(const std::string &body) {
    return "<rpc-reply>" + body + "</rpc-reply>\n]]>]]>\n";
}

class Client {
public:
    Client() = default;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client() { close_now(); }

    bool connect_to(const std::string &address, unsigned port) {
        close_now();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }

    // Takes over a connected descriptor.
    void adopt(int fd) {
        close_now();
        fd_ = fd;
    }

    bool send_text(const std::string &text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // One read: what arrived within timeout_ms ("" on time-out or end of input; eof()
    // tells which).
    std::string read_once(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return {};
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return {};
        }
        return std::string(buf, static_cast<std::size_t>(n));
    }

    // Reads until `end` was received, the input ended or timeout_ms passed.
    std::string read_until(const std::string &end, int timeout_ms = 5000) {
        std::string got;
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while ((end.empty() || got.find(end) == std::string::npos) && !eof_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  stop - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            got += read_once(static_cast<int>(left));
        }
        return got;
    }

    std::string read_reply(int timeout_ms = 5000) { return read_until("]]>]]>\n", timeout_ms); }

    // Reads everything up to the end of input.
    std::string read_to_eof(int timeout_ms = 5000) { return read_until("", timeout_ms); }

    // Opening exchange with the engine; true when it answered with its hello.
    bool hello(const std::string &engine) {
        return send_text(kHello) && read_until("/>\n") == hello_from(engine);
    }

    // Connects to engine re<index> (127.0.0.<index + 1>) and makes the opening exchange.
    bool open_session(int index = 0) {
        return connect_to("127.0.0." + std::to_string(index + 1), 38) &&
               hello("re" + std::to_string(index));
    }

    bool eof() const { return eof_; }
    int fd() const { return fd_; }

    void close_now() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        eof_ = false;
    }

private:
    int fd_ = -1;
    bool eof_ = false;
};

}  // namespace peersim_test
