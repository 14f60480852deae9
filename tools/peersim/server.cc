// server.cc - the simulator's listeners, connections and scripted answers.
#include "engine_internal.h"
#include "faults_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "mgmt_tags.h"
#include "tool_support/server_socket.h"

namespace peersim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Pause between the two writes of a split end marker: long enough for the reader to
// see two separate reads.
constexpr milliseconds kSplitGap{200};
// The end-of-message marker. end_marker writes it, and schedule searches for it to place a split.
constexpr std::string_view kMarker = "]]>]]>";

// One piece of an answer, not written before due. With close_after set, the connection closes once
// the piece is fully sent, so an empty piece with close_after is a scheduled close.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool close_after = false;
};

// fd -1 marks a closed connection, which run erases at the end of the round. The chunks in out
// have due times that never decrease (enqueue keeps this), and write_to sends them from the front.
struct Connection {
    int fd = -1;
    Engine *engine = nullptr;
    Session session;
    XmlReader reader;
    bool hello_done = false;
    bool rcmd_pending = false;  // a remote-command request is still to be read
    std::string rcmd;           // its bytes so far
    bool hung = false;          // answers nothing more
    bool read_eof = false;      // the client closed its side
    bool stalled = false;       // no longer read: an early close is due
    std::deque<Chunk> out;
    std::size_t out_done = 0;  // bytes of out.front() already written
    // Due time of the last queued chunk, so a later answer never overtakes an earlier delayed one.
    Clock::time_point last_due{};
};

// One listening socket per engine and service. kind decides whether TCP_NODELAY is set and whether
// a remote-command request is read before any XML.
struct Listener {
    enum class Kind { management, shell, bus };
    int fd;
    Engine *engine;
    unsigned port;
    Kind kind;
};

class Server {
public:
    // config_ is held by reference, so the Config has to outlive the Server.
    Server(const Config &config, std::FILE *log) : config_(config), log_(log) {}
    ~Server();
    bool setup();
    void run(int ready_fd);

private:
    // Writes one "peersim: "-prefixed line and flushes it. Does nothing when log is null.
    void say(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void accept_on(const Listener &l);
    void read_from(Connection &c);
    void handle(Connection &c, Message &m);
    void answer_hello(Connection &c, const Element &hello);
    bool read_rcmd(Connection &c, const char *data, std::size_t size, std::size_t &used);
    void answer_rpc(Connection &c, const Message &m);
    void answer_abort(Connection &c, const Message &m);
    void close_early(Connection &c);
    const Rule *match(Engine &e, std::string_view key, const Element *request,
                      const std::string &raw);
    void schedule(Connection &c, const Rule *rule, std::string bytes, std::size_t marker_at,
                  bool close_after);
    void enqueue(Connection &c, Clock::time_point due, std::string bytes, bool close_after);
    void write_to(Connection &c);
    void close_connection(Connection &c);
    void transcribe(const Engine &e, const std::string &raw);

    const Config &config_;
    std::FILE *log_;
    std::vector<std::unique_ptr<Engine>> engines_;
    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<Connection>> connections_;
    unsigned next_id_ = 0;
};

void Server::say(const char *fmt, ...) {
    if (!log_) return;
    va_list ap;
    va_start(ap, fmt);
    std::fputs("peersim: ", log_);
    std::vfprintf(log_, fmt, ap);
    std::fputc('\n', log_);
    std::fflush(log_);
    va_end(ap);
}

// Closes connections still open and all listeners. Only roots made with mkdtemp are removed, and
// removal errors are ignored through ec.
Server::~Server() {
    for (auto &c : connections_) {
        if (c->fd >= 0) close(c->fd);
    }
    for (const Listener &l : listeners_) close(l.fd);
    for (const auto &e : engines_) {
        std::error_code ec;
        if (e->temporary_root) std::filesystem::remove_all(e->root, ec);
    }
}

// Names go into the temporary root path, the transcript file name and log lines. This rejects
// empty names, names over 84 characters, a leading dot, the "iri5:" prefix, and any slash, blank,
// tab, newline or "=".
bool valid_name(const std::string &name) {
    if (name.empty() || name.size() > 84 || name[0] == '.' || name.starts_with("iri5:")) {
        return false;
    }
    for (char c : name) {
        if (c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '=') return false;
    }
    return true;
}

bool Server::setup() {
    if (config_.engines.empty()) {
        say("no engines to simulate");
        return false;
    }
    // Port 0 means the service is not offered. Any two equal non-zero ports are rejected, for
    // example the same number given as management and shell port.
    const unsigned ports[] = {config_.port, config_.iri5_port, config_.shell_port};
    for (int i = 0; i < 3; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (ports[i] != 0 && ports[i] == ports[j]) {
                say("port %u given for two services", ports[i]);
                return false;
            }
        }
    }
    // The first failure returns false. Listeners opened so far stay in listeners_, so the
    // destructor closes them.
    for (const EngineConfig &ec : config_.engines) {
        auto e = std::make_unique<Engine>();
        e->config = ec;
        e->version = config_.version;
        if (!valid_name(ec.name)) {
            say("bad engine name \"%s\"", ec.name.c_str());
            return false;
        }
        for (const auto &other : engines_) {
            if (other->config.name == ec.name) {
                say("engine %s named twice", ec.name.c_str());
                return false;
            }
        }
        std::string error;
        if (!parse_script(ec.script, e->rules, error)) {
            say("script of %s: %s", ec.name.c_str(), error.c_str());
            return false;
        }
        if (ec.root.empty()) {
            // mkdtemp replaces the XXXXXX in place, so tmpl becomes the created directory.
            // temporary_root makes the destructor remove it.
            std::string tmpl = "/tmp/peersim-" + ec.name + "-XXXXXX";
            if (!mkdtemp(tmpl.data())) {
                say("cannot make a file root for %s: %s", ec.name.c_str(), std::strerror(errno));
                return false;
            }
            e->root = tmpl;
            e->temporary_root = true;
        } else {
            // Example: "/srv/x/" becomes "/srv/x". A bare "/" is kept because the loop stops at
            // one character.
            e->root = std::filesystem::path(ec.root).lexically_normal().string();
            while (e->root.size() > 1 && e->root.back() == '/') e->root.pop_back();
        }
        if (!config_.transcript_dir.empty()) {
            e->transcript = config_.transcript_dir + "/" + ec.name + ".rpcs";
            // Opening with trunc empties any earlier transcript. transcribe then appends to it.
            std::ofstream truncate(e->transcript, std::ios::trunc);
            if (!truncate) {
                say("cannot write the transcript %s", e->transcript.c_str());
                return false;
            }
        }
        in_addr addr{};
        if (inet_pton(AF_INET, ec.address.c_str(), &addr) != 1) {
            say("engine %s: bad IPv4 address \"%s\"", ec.name.c_str(), ec.address.c_str());
            return false;
        }
        // The text from inet_ntop, not the configured string, names the bus socket.
        char canonical[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &addr, canonical, sizeof canonical);
        // Each non-zero port gets a listener on the engine's own address. Only the shell port
        // gives the shell kind, and both other ports give management. SO_REUSEADDR lets a new run
        // bind while old connections linger in TIME_WAIT.
        for (unsigned port : {config_.port, config_.iri5_port, config_.shell_port}) {
            if (port == 0) continue;
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const int one = 1;
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(port));
            sa.sin_addr = addr;
            // The fd test comes first, so after a socket failure the other calls are skipped and
            // errno still tells why socket failed.
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
                listen(fd, 64) != 0) {
                say("engine %s: cannot listen on %s port %u: %s", ec.name.c_str(),
                    ec.address.c_str(), port, std::strerror(errno));
                if (fd >= 0) close(fd);
                return false;
            }
            listeners_.push_back(
                {fd, e.get(), port,
                 port == config_.shell_port ? Listener::Kind::shell : Listener::Kind::management});
        }
        if (config_.ibus_port != 0) {
            // The internal bus: an abstract local socket named after the engine's
            // address and port, private to the network namespace.
            const std::string name =
                "ibus:" + std::string(canonical) + ":" + std::to_string(config_.ibus_port);
            sockaddr_un sun{};
            sun.sun_family = AF_UNIX;
            std::memcpy(sun.sun_path + 1, name.data(), name.size());
            const auto len =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sun), len) != 0 ||
                listen(fd, 64) != 0) {
                say("engine %s: cannot listen on the internal bus as %s: %s", ec.name.c_str(),
                    name.c_str(), std::strerror(errno));
                if (fd >= 0) close(fd);
                return false;
            }
            listeners_.push_back({fd, e.get(), config_.ibus_port, Listener::Kind::bus});
        }
        if (!config_.quiet) {
            say("engine %s on %s, file root %s", ec.name.c_str(), ec.address.c_str(),
                e->root.c_str());
        }
        engines_.push_back(std::move(e));
    }
    return true;
}

// Appends the raw bytes of one received message plus a newline, reopening the file each time. Does
// nothing without a transcript directory.
void Server::transcribe(const Engine &e, const std::string &raw) {
    if (e.transcript.empty()) return;
    std::ofstream out(e.transcript, std::ios::app | std::ios::binary);
    out << raw << '\n';
}

// The listener is non-blocking, so the loop takes every pending connection until accept4 fails.
// Session ids count up from 1, which leaves 0 free for lock_connection to mean that no session
// holds the lock.
void Server::accept_on(const Listener &l) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd =
            accept4(l.fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN, or a connection that went away meanwhile
        const int one = 1;
        // The bus is a local socket, where TCP options do not apply.
        if (l.kind != Listener::Kind::bus)
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->engine = l.engine;
        c->session.id = ++next_id_;
        // Shell connections begin with the remote-command request, which is read before any XML.
        c->rcmd_pending = l.kind == Listener::Kind::shell;
        if (config_.quiet) {
        } else if (l.kind == Listener::Kind::bus) {
            say("%s: connection %u on the internal bus", l.engine->config.name.c_str(),
                c->session.id);
        } else {
            char from[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from);
            say("%s: connection %u from %s port %u on port %u", l.engine->config.name.c_str(),
                c->session.id, from, ntohs(peer.sin_port), l.port);
        }
        connections_.push_back(std::move(c));
    }
}

// A second call does nothing. The engine's lock is released if this session holds it. The
// Connection object stays in connections_ until run erases it.
void Server::close_connection(Connection &c) {
    if (c.fd < 0) return;
    if (c.engine->lock_connection == c.session.id) {
        c.engine->lock_connection = 0;
        c.engine->lock_owner.clear();
    }
    close(c.fd);
    c.fd = -1;
    if (!config_.quiet)
        say("%s: connection %u closed", c.engine->config.name.c_str(), c.session.id);
}

void Server::read_from(Connection &c) {
    char buf[65536];
    const ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) close_connection(c);
        return;
    }
    // With chunks still queued, the connection stays open and write_to closes it once out is
    // empty.
    if (n == 0) {
        c.read_eof = true;
        // What is still owed goes out first; a connection that will never answer
        // has nothing to wait for.
        if (c.out.empty() || c.hung) close_connection(c);
        return;
    }
    std::size_t used = 0;
    // Only the bytes after the request's fourth NUL reach the XML reader. A false result means the
    // request is incomplete, refused or closed, and the rest of this read is dropped.
    if (c.rcmd_pending && !read_rcmd(c, buf, static_cast<std::size_t>(n), used)) return;
    c.reader.feed(buf + used, static_cast<std::size_t>(n) - used);
    for (;;) {
        Message m;
        const XmlReader::Result r = c.reader.next(m);
        if (r == XmlReader::Result::NeedMore) break;
        // Unreadable input ends the connection: an error reply is sent first and then the
        // connection closes, unless it is hung, in which case it closes at once. Reading stops at
        // this first error.
        if (r == XmlReader::Result::Error) {
            say("%s: connection %u: unreadable input: %s", c.engine->config.name.c_str(),
                c.session.id, c.reader.error().c_str());
            if (!c.hung) {
                enqueue(c, Clock::now(),
                        reply_element(error_body(c.reader.error())) + end_marker(false), true);
            } else {
                close_connection(c);
            }
            break;
        }
        handle(c, m);
        if (c.fd < 0) break;
    }
    // After the complete messages, bytes of a request still arriving may trigger an early rule.
    close_early(c);
}

// A request still arriving that an early rule matches: the connection is read no
// more and closed when the rule's delay has passed, so that the client's further
// writes fail and nothing is answered.
void Server::close_early(Connection &c) {
    // Applies only to a connection that is open, still answering, past the opening exchange and
    // holding a partial message.
    if (c.fd < 0 || c.hung || !c.hello_done || c.reader.buffered() == 0) return;
    const Rule *rule = match_early(c.engine->rules, c.reader.pending());
    if (!rule) return;
    if (!config_.quiet) {
        say("%s: connection %u: closed while a request arrives (script line %d)",
            c.engine->config.name.c_str(), c.session.id, rule->line);
    }
    // schedule runs before hung is set, because it queues nothing on a hung connection.
    schedule(c, rule, {}, std::string::npos, true);
    c.hung = true;
    c.stalled = true;
}

// Only the first hello is answered as the opening exchange. A second one falls to the last branch
// and gets an "unexpected element" error.
void Server::handle(Connection &c, Message &m) {
    const std::string &name = m.root->name;
    if (name == MGMT_TAG_SESSION_HELLO && !c.hello_done) {
        answer_hello(c, *m.root);
    } else if (name == "rpc") {
        answer_rpc(c, m);
    } else if (name == "abort") {
        answer_abort(c, m);
    } else {
        transcribe(*c.engine, m.raw);
        if (!c.hung) {
            enqueue(c, Clock::now(),
                    reply_element(error_body("unexpected element <" + name + ">")) +
                        end_marker(false),
                    false);
        }
    }
}

// The first rule in script order that has uses left and matches wins, and a limited rule loses one
// use. "*" matches any request element, including the empty key of an rpc without a child, but not
// hello, abort or rcmd. A ~ rule can never match a hello, because hello is matched against empty
// bytes. The pointer refers into e.rules.
const Rule *Server::match(Engine &e, std::string_view key, const Element *request,
                          const std::string &raw) {
    for (Rule &r : e.rules) {
        if (r.times == 0) continue;
        const bool any_request =
            r.element == "*" && key != "hello" && key != "abort" && key != "rcmd";
        if (r.element != key && !any_request) continue;
        if (r.has_attribute) {
            const std::string *v = request ? request->attribute(r.attribute) : nullptr;
            if (!v || *v != r.attribute_value) continue;
        }
        if (!r.contains.empty() && raw.find(r.contains) == std::string::npos) continue;
        if (r.times > 0) --r.times;
        return &r;
    }
    return nullptr;
}

// Example: an answer with delay 500 queued at t, followed at t+10 by one with no delay, gives the
// second the due time t+500, so it goes out after the first.
void Server::enqueue(Connection &c, Clock::time_point due, std::string bytes, bool close_after) {
    if (due < c.last_due) due = c.last_due;
    c.last_due = due;
    c.out.push_back({due, std::move(bytes), close_after});
}

// Queues the answer as the rule shapes it. marker_at: where the end marker starts in
// bytes (npos when there is none).
void Server::schedule(Connection &c, const Rule *rule, std::string bytes, std::size_t marker_at,
                      bool close_after) {
    if (c.hung) return;
    Clock::time_point at = Clock::now();
    if (!rule) {
        enqueue(c, at, std::move(bytes), close_after);
        return;
    }
    at += milliseconds(rule->delay_ms);
    // Example: a 120-byte answer with cut 30 sends 30 bytes after the delay. The other 90 follow
    // resume_ms later with the answer's own close_after. Without resume, the connection closes if
    // close is set and hangs otherwise. A cut larger than the answer sends all of it.
    if (rule->cut >= 0) {
        const std::size_t cut = std::min(bytes.size(), static_cast<std::size_t>(rule->cut));
        enqueue(c, at, bytes.substr(0, cut), rule->close);
        if (rule->resume_ms >= 0) {
            enqueue(c, at + milliseconds(rule->resume_ms), bytes.substr(cut), close_after);
        } else if (!rule->close) {
            c.hung = true;
        }
        return;
    }
    // Without a cut, close sends nothing of the answer: an empty chunk closes the connection after
    // the delay.
    if (rule->close) {
        enqueue(c, at, {}, true);
        return;
    }
    // Nothing is queued. Chunks queued earlier still go out.
    if (rule->hang) {
        c.hung = true;
        return;
    }
    // Only answers with a known marker position can be split. The marker is searched from
    // marker_at so pad blanks are skipped. Example: with pad and split 3, the first write ends
    // with "  ]]>" and the rest follows 200 ms later. Split 0 puts the whole marker in the second
    // write.
    if (rule->split >= 0 && marker_at != std::string::npos) {
        const std::size_t inside = bytes.find(kMarker, marker_at);
        const std::size_t at_split = (inside == std::string::npos ? marker_at : inside) +
                                     static_cast<std::size_t>(rule->split);
        enqueue(c, at, bytes.substr(0, at_split), false);
        enqueue(c, at + kSplitGap, bytes.substr(at_split), close_after);
        return;
    }
    enqueue(c, at, std::move(bytes), close_after);
}

// The remote-command request: "<stderr port>\0<local user>\0<remote user>\0<command>\0",
// answered "\0" (then the connection carries a management session) or "\1<why>\n"
// (then it ends). Only "xml-mode" and "xml-mode pass-thru" without a second channel
// are served. Returns false while the request is incomplete or after refusing it;
// used counts the bytes of data it took.
bool Server::read_rcmd(Connection &c, const char *data, std::size_t size, std::size_t &used) {
    constexpr std::size_t kMaxRequest = 4096;
    std::size_t i = 0;
    // NULs already in c.rcmd are counted, so a request spread over several reads resumes where it
    // stopped. Copying stops at the fourth NUL, so the bytes after it stay for the XML reader.
    std::size_t fields = static_cast<std::size_t>(std::count(c.rcmd.begin(), c.rcmd.end(), '\0'));
    while (i < size && fields < 4) {
        if (data[i] == '\0') ++fields;
        c.rcmd += data[i++];
    }
    used = i;
    if (fields < 4) {
        // More than 4096 bytes without four fields closes the connection.
        if (c.rcmd.size() > kMaxRequest) close_connection(c);
        return false;
    }
    c.rcmd_pending = false;
    std::string field[4];
    std::size_t start = 0;
    for (std::string &f : field) {
        const std::size_t nul = c.rcmd.find('\0', start);
        f = c.rcmd.substr(start, nul - start);
        start = nul + 1;
    }
    const std::string &command = field[3];
    if (!config_.quiet) {
        say("%s: connection %u: remote command \"%s\" as %s for %s", c.engine->config.name.c_str(),
            c.session.id, command.c_str(), field[2].c_str(), field[1].c_str());
    }
    // ~ rules match against the local user, remote user and command joined by blanks, for example
    // "u1 u2 xml-mode". The match uses up one of the rule's uses even when the request is not
    // refused.
    const std::string text = field[1] + " " + field[2] + " " + command;
    const Rule *rule = match(*c.engine, "rcmd", nullptr, text);
    std::string why;
    // A stderr port of "0" or an empty field means no second channel. Any other value is refused.
    if (field[0] != "0" && !field[0].empty()) {
        why = "no second channel here";
    } else if (command != "xml-mode" && command != "xml-mode pass-thru") {
        why = "command not served: " + command;
    } else if (rule && rule->refuse) {
        why = rule->has_error ? rule->error : "permission denied";
    }
    if (!why.empty()) {
        // A refusal closes the connection after its message unless the rule ends it with hang or
        // cut.
        schedule(c, rule, "\1" + why + "\n", std::string::npos,
                 !(rule && (rule->hang || rule->cut >= 0)));
        c.hung = true;  // nothing more is answered on a refused connection
        return false;
    }
    // Acceptance is a single NUL byte, shaped by the rule (delay, cut, hang and so on). Only if
    // the connection still answers and is open do the remaining bytes go on to the XML reader.
    schedule(c, rule, std::string(1, '\0'), std::string::npos, false);
    return !c.hung && c.fd >= 0;
}

// A refusal sends an error body and closes. A raw rule sends its bytes, and the exchange counts as
// done. Otherwise the engine's own hello goes out with its name as host. hello_done stays false on
// refusal.
void Server::answer_hello(Connection &c, const Element &) {
    const Rule *rule = match(*c.engine, "hello", nullptr, {});
    std::string bytes;
    bool close_after = false;
    if (rule && rule->refuse) {
        bytes = error_body(rule->has_error ? rule->error : "session refused") + "\n";
        close_after = true;
    } else if (rule && rule->has_raw) {
        bytes = rule->raw;
        c.hello_done = true;
    } else {
        bytes = "<?xml version=\"1.0\" encoding=\"us-ascii\"?>\n<" MGMT_TAG_SESSION_HELLO
                " host=\"" +
                escape_text(c.engine->config.name, true) + "\" version=\"1\"/>\n";
        c.hello_done = true;
    }
    if (rule && rule->refuse && (rule->close || rule->hang || rule->cut >= 0)) {
        close_after = false;  // the rule says how the refusal ends
    }
    schedule(c, rule, std::move(bytes), std::string::npos, close_after);
}

// Only the first child of the rpc is the request, and its name is the match key. abort and raw
// answers take precedence even before the opening exchange. Then come, in order: the missing-hello
// error that ends the session, reply, error, locked-by, the empty request and the default answer.
void Server::answer_rpc(Connection &c, const Message &m) {
    Engine &e = *c.engine;
    transcribe(e, m.raw);
    const Element *request = nullptr;
    for (const auto &child : m.root->children) {
        request = child.get();
        break;
    }
    const std::string key = request ? request->name : std::string();
    const Rule *rule = match(e, key, request, m.raw);

    bool end_session = false;
    std::string body;
    if (rule && rule->abort) {
        schedule(c, rule, "<abort/>\n", std::string::npos, false);
        return;
    }
    if (rule && rule->has_raw) {
        schedule(c, rule, rule->raw, std::string::npos, false);
        return;
    }
    if (!c.hello_done) {
        body = error_body("no opening exchange before the request");
        end_session = true;
    } else if (rule && rule->has_reply) {
        body = rule->reply;
    } else if (rule && rule->has_error) {
        body = error_body(rule->error);
    } else if (const auto refusal = rule && rule->has_locked_by && request
                                        ? locked_by_answer(*rule, *request)
                                        : std::nullopt) {
        body = error_body(*refusal);
    } else if (!request) {
        body = error_body("empty request");
    } else {
        body = default_answer(e, c.session, *request, end_session);
    }
    // The same body is repeated once inside each named item.
    if (rule && !rule->multi.empty()) {
        std::string wrapped = "<" MGMT_TAG_MULTI_RESULTS ">";
        for (const std::string &name : rule->multi) {
            wrapped += "<" MGMT_TAG_MULTI_ITEM "><" MGMT_TAG_ITEM_NAME ">" + escape_text(name) +
                       "</" MGMT_TAG_ITEM_NAME ">" + body + "</" MGMT_TAG_MULTI_ITEM ">";
        }
        body = wrapped + "</" MGMT_TAG_MULTI_RESULTS ">";
    }
    std::string bytes = reply_element(body);
    // The reply's length is where the end marker starts, which schedule needs for split.
    const std::size_t marker_at = bytes.size();
    bytes += end_marker(rule && rule->pad);
    schedule(c, rule, std::move(bytes), marker_at, end_session);
}

// An abort that no rule matches gets no answer. A rule with neither bytes nor close answers
// nothing, whatever its delay.
void Server::answer_abort(Connection &c, const Message &m) {
    transcribe(*c.engine, m.raw);
    const Rule *rule = match(*c.engine, "abort", nullptr, m.raw);
    if (!rule) return;  // an abort is not answered
    std::string bytes;
    if (rule->has_raw) {
        bytes = rule->raw;
    } else if (rule->has_reply || rule->has_error) {
        bytes = reply_element(rule->has_reply ? rule->reply : error_body(rule->error)) +
                end_marker(rule->pad);
    }
    if (bytes.empty() && !rule->close) return;
    schedule(c, rule, std::move(bytes), std::string::npos, false);
}

// Due chunks are written in order. out_done carries a partial write across calls. MSG_NOSIGNAL
// turns a vanished peer into an error instead of SIGPIPE. The connection closes after a
// close_after chunk, or once the client has closed and nothing is left to send.
void Server::write_to(Connection &c) {
    while (c.fd >= 0 && !c.out.empty() && c.out.front().due <= Clock::now()) {
        Chunk &front = c.out.front();
        while (c.out_done < front.bytes.size()) {
            const ssize_t n = send(c.fd, front.bytes.data() + c.out_done,
                                   front.bytes.size() - c.out_done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) return;
                close_connection(c);
                return;
            }
            c.out_done += static_cast<std::size_t>(n);
        }
        const bool close_after = front.close_after;
        c.out.pop_front();
        c.out_done = 0;
        if (close_after || (c.read_eof && c.out.empty())) {
            close_connection(c);
            return;
        }
    }
}

// ready_fd gets "ready\n" once all listeners are open. SIGTERM and SIGINT are blocked except
// inside ppoll, so a stop request only interrupts the wait and is checked right after it.
void Server::run(int ready_fd) {
    if (ready_fd >= 0) {
        const ssize_t n = write(ready_fd, "ready\n", 6);
        (void)n;
    }
    say("ready");

    sigset_t blocked, during_wait;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &during_wait);
    sigdelset(&during_wait, SIGTERM);
    sigdelset(&during_wait, SIGINT);

    std::vector<pollfd> fds;
    while (!tool_support::stop_requested()) {
        fds.clear();
        for (const Listener &l : listeners_) fds.push_back({l.fd, POLLIN, 0});
        const auto now = Clock::now();
        int timeout_ms = -1;
        for (const auto &c : connections_) {
            short events = c->read_eof || c->stalled ? 0 : POLLIN;
            if (!c->out.empty()) {
                if (c->out.front().due <= now) {
                    events |= POLLOUT;
                } else {
                    // One millisecond is added because the cast truncates: a chunk due in 2.5 ms
                    // gives 2, so the wait is 3 and does not end before the due time.
                    const auto wait =
                        std::chrono::duration_cast<milliseconds>(c->out.front().due - now).count() +
                        1;
                    if (timeout_ms < 0 || wait < timeout_ms) timeout_ms = static_cast<int>(wait);
                }
            }
            // A connection whose client is gone and whose next answer is not due yet
            // has nothing to wait for: it sits out this round (its hang-up would
            // otherwise wake every round).
            fds.push_back({events == 0 ? -1 : c->fd, events, 0});
        }
        // With timeout -1 the pointer passed is null and ppoll waits with no limit, so ts is
        // unused then.
        timespec ts{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        const int n = ppoll(fds.data(), fds.size(), timeout_ms < 0 ? nullptr : &ts, &during_wait);
        if (n < 0 && errno != EINTR) {
            say("poll: %s", std::strerror(errno));
            break;
        }
        if (tool_support::stop_requested()) break;
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            if (fds[i].revents & POLLIN) accept_on(listeners_[i]);
        }
        // Connections accepted just now were not polled; they are served next round.
        const std::size_t polled = fds.size() - listeners_.size();
        // accept_on appends after the fds were built, so only the first polled connections have
        // entries.
        for (std::size_t i = 0; i < polled; ++i) {
            Connection &c = *connections_[i];
            // After a timeout or EINTR no revents are read, but writes are still tried because due
            // times may have passed.
            const short rev = n > 0 ? fds[listeners_.size() + i].revents : 0;
            if (c.fd >= 0 && (rev & (POLLIN | POLLHUP | POLLERR))) read_from(c);
            if (c.fd >= 0) write_to(c);
        }
        // Closed connections are removed only here, so references taken during the round stay
        // valid.
        std::erase_if(connections_, [](const auto &c) { return c->fd < 0; });
    }
    // Afterwards SIGTERM and SIGINT are left unblocked.
    sigprocmask(SIG_SETMASK, &during_wait, nullptr);
    sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
}

}  // namespace

// The body is inserted as is, with no escaping.
std::string reply_element(std::string_view body) {
    std::string out = "<" MGMT_TAG_REPLY ">";
    out += body;
    out += "</" MGMT_TAG_REPLY ">\n";
    return out;
}

// pad puts two blanks before and two after the marker.
std::string end_marker(bool pad) {
    return pad ? std::string("  ") + std::string(kMarker) + "  \n" : std::string(kMarker) + "\n";
}

// Returns 1 when setup fails, before any signal handling is installed. Returns 0 once run ends on
// a stop request or a poll failure.
int serve(const Config &config, int ready_fd, std::FILE *log) {
    Server server(config, log);
    // A configuration that cannot be served changes nothing of the process.
    if (!server.setup()) return 1;
    tool_support::stop_on_signals();
    server.run(ready_fd);
    return 0;
}

}  // namespace peersim
