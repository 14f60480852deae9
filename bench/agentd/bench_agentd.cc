// SNMP requests per second through AgentX: an snmpd master passes each request to
// corvo-agentd (ours), against the same snmpd answering from its own IF-MIB ifTable
// (peer), in the same run. The client is net-snmp's library in this process, one
// varbind per request: Get and GetNext wait for each response (latency); Get16 and
// GetNext16 keep 16 requests in flight (throughput). GET cycles through the rows,
// GETNEXT asks from each row but the last. Ours serves 16 lines with the test plug-in;
// the peer serves the machine's interfaces. The OursMaster form is corvo-agentd as its
// own master (no AgentX hop, one agent process as with the peer), for comparison.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sys/select.h>
#include <unistd.h>
#include <vector>

#include "snmptest.h"

namespace {

const oid kOurColumn[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 1, 1, 1, 1};  // adslLineCoding
const oid kPeerColumn[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 2};            // ifDescr
constexpr int kLines = 16;

void *session = nullptr;               // the session of the running benchmark
void *via_snmpd = nullptr;             // to snmpd: its own table, or ours through AgentX
void *own_master = nullptr;            // to a second corvo-agentd serving as its own master
std::vector<oid> our_rows, peer_rows;  // last sub-identifiers of the instances

// One request of one varbind; the answered name into `next` (when not NULL). False
// when the request failed or the answer is an exception (no such name, end of view).
bool request(int command, const oid *name, size_t len, std::vector<oid> *next) {
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    snmp_add_null_var(pdu, name, len);
    netsnmp_pdu *response = nullptr;
    const int status = snmp_sess_synch_response(session, pdu, &response);
    bool ok = status == STAT_SUCCESS && response != nullptr &&
              response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr;
    if (ok) {
        const netsnmp_variable_list *v = response->variables;
        ok = v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE &&
             v->type != SNMP_ENDOFMIBVIEW;
        if (ok && next != nullptr) next->assign(v->name, v->name + v->name_length);
    }
    if (response != nullptr) snmp_free_pdu(response);
    return ok;
}

// The instances of a column (single sub-identifier indexes), by a GETNEXT walk.
std::vector<oid> rows_of(const oid *column, size_t len) {
    std::vector<oid> rows, name(column, column + len);
    while (request(SNMP_MSG_GETNEXT, name.data(), name.size(), &name) && name.size() == len + 1 &&
           std::equal(column, column + len, name.begin())) {
        rows.push_back(name.back());
    }
    return rows;
}

void get(benchmark::State &state, const oid *column, size_t len, const std::vector<oid> &rows) {
    std::vector<oid> name(column, column + len);
    name.push_back(0);
    size_t i = 0;
    for (auto _ : state) {
        name.back() = rows[i++ % rows.size()];
        if (!request(SNMP_MSG_GET, name.data(), name.size(), nullptr)) {
            state.SkipWithError("GET failed");
            break;
        }
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// GETNEXT from each row but the last gives the row after it: one answered request
// per iteration, always inside the column.
void getnext(benchmark::State &state, const oid *column, size_t len, const std::vector<oid> &rows) {
    std::vector<oid> name(column, column + len), answer;
    name.push_back(0);
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ % (rows.size() - 1);
        name.back() = rows[k];
        if (!request(SNMP_MSG_GETNEXT, name.data(), name.size(), &answer) ||
            answer.back() != rows[k + 1]) {
            state.SkipWithError("GETNEXT failed");
            break;
        }
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Throughput with several requests in flight: `window` GETs (or GETNEXTs from the row
// before) outstanding at a time on the one session; each iteration waits for one
// response and sends the next request, so both agents work while the client waits.
struct Window {
    int outstanding = 0;
    long answered = 0;
    long failed = 0;
};

int on_response(int op, netsnmp_session *, int, netsnmp_pdu *pdu, void *magic) {
    auto *w = static_cast<Window *>(magic);
    --w->outstanding;
    const bool ok = op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr &&
                    pdu->errstat == SNMP_ERR_NOERROR && pdu->variables != nullptr &&
                    pdu->variables->type != SNMP_NOSUCHINSTANCE &&
                    pdu->variables->type != SNMP_ENDOFMIBVIEW;
    ++(ok ? w->answered : w->failed);
    return 1;
}

// Waits until at least one response has arrived (or the session timed out).
void read_some(Window &w) {
    const long before = w.answered + w.failed;
    while (w.answered + w.failed == before && w.outstanding > 0) {
        int fds = 0, block = 1;
        fd_set set;
        FD_ZERO(&set);
        timeval tv{};
        snmp_sess_select_info(session, &fds, &set, &tv, &block);
        const int n = select(fds, &set, nullptr, nullptr, block ? nullptr : &tv);
        if (n > 0) {
            snmp_sess_read(session, &set);
        } else if (n == 0) {
            snmp_sess_timeout(session);
        }
    }
}

void windowed(benchmark::State &state, int command, const oid *column, size_t len,
              const std::vector<oid> &rows, int window) {
    std::vector<oid> name(column, column + len);
    name.push_back(0);
    Window w;
    size_t i = 0;
    auto send = [&] {
        name.back() = rows[command == SNMP_MSG_GET ? i % rows.size() : i % (rows.size() - 1)];
        ++i;
        netsnmp_pdu *pdu = snmp_pdu_create(command);
        snmp_add_null_var(pdu, name.data(), name.size());
        if (snmp_sess_async_send(session, pdu, on_response, &w) == 0) {
            snmp_free_pdu(pdu);
            ++w.failed;
            return;
        }
        ++w.outstanding;
    };
    for (auto _ : state) {
        while (w.outstanding < window) send();
        read_some(w);
    }
    while (w.outstanding > 0) read_some(w);
    if (w.failed != 0) state.SkipWithError("requests failed");
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

constexpr int kWindow = 16;

void BM_Ours_Get16(benchmark::State &s) {
    session = via_snmpd;
    windowed(s, SNMP_MSG_GET, kOurColumn, OID_LENGTH(kOurColumn), our_rows, kWindow);
}
void BM_PeerSnmpd_Get16(benchmark::State &s) {
    session = via_snmpd;
    windowed(s, SNMP_MSG_GET, kPeerColumn, OID_LENGTH(kPeerColumn), peer_rows, kWindow);
}
void BM_Ours_GetNext16(benchmark::State &s) {
    session = via_snmpd;
    windowed(s, SNMP_MSG_GETNEXT, kOurColumn, OID_LENGTH(kOurColumn), our_rows, kWindow);
}
void BM_PeerSnmpd_GetNext16(benchmark::State &s) {
    session = via_snmpd;
    windowed(s, SNMP_MSG_GETNEXT, kPeerColumn, OID_LENGTH(kPeerColumn), peer_rows, kWindow);
}

BENCHMARK(BM_Ours_Get16)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PeerSnmpd_Get16)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Ours_GetNext16)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PeerSnmpd_GetNext16)->MinTime(1.0)->UseRealTime();

void BM_Ours_Get(benchmark::State &s) {
    session = via_snmpd;
    get(s, kOurColumn, OID_LENGTH(kOurColumn), our_rows);
}
void BM_PeerSnmpd_Get(benchmark::State &s) {
    session = via_snmpd;
    get(s, kPeerColumn, OID_LENGTH(kPeerColumn), peer_rows);
}
void BM_Ours_GetNext(benchmark::State &s) {
    session = via_snmpd;
    getnext(s, kOurColumn, OID_LENGTH(kOurColumn), our_rows);
}
void BM_PeerSnmpd_GetNext(benchmark::State &s) {
    session = via_snmpd;
    getnext(s, kPeerColumn, OID_LENGTH(kPeerColumn), peer_rows);
}

// Ours as its own master: one process on each side, as snmpd alone.
void BM_OursMaster_Get(benchmark::State &s) {
    session = own_master;
    get(s, kOurColumn, OID_LENGTH(kOurColumn), our_rows);
}
void BM_OursMaster_GetNext(benchmark::State &s) {
    session = own_master;
    getnext(s, kOurColumn, OID_LENGTH(kOurColumn), our_rows);
}

BENCHMARK(BM_OursMaster_Get)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_OursMaster_GetNext)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Ours_Get)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PeerSnmpd_Get)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Ours_GetNext)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_PeerSnmpd_GetNext)->MinTime(1.0)->UseRealTime();

void *open_session(int port) {
    netsnmp_session s;
    snmp_sess_init(&s);
    const std::string peer = "udp:127.0.0.1:" + std::to_string(port);
    s.peername = const_cast<char *>(peer.c_str());
    s.version = SNMP_VERSION_2c;
    s.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
    s.community_len = 6;
    s.timeout = 10 * 1000000L;
    s.retries = 0;
    return snmp_sess_open(&s);  // copies the session, peer name included
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::string why = snmptest::missing_tools();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_agentd: %s\n", why.c_str());
        return 0;
    }
    snmptest::Workspace ws;
    snmptest::Daemon snmpd, agentd, master;
    std::string lines;
    for (int i = 0; i < kLines; ++i) {
        lines += "interface " + std::to_string(101 + i) + " at-0/0/" + std::to_string(i) +
                 "\n port-type 200\n";
    }
    const std::string interfaces = ws.write("interfaces", lines);
    const std::string plugin = std::string(TESTMIB_PATH) + ":testmib_init";
    master.port = snmptest::free_udp_port();
    if (!snmptest::start_snmpd(ws, snmpd) ||
        !agentd.start({AGENTD_PATH, "--agentx", snmpd.agentx, "--interfaces", interfaces, plugin},
                      ws.path("agentd.log"), "corvo-agentd: ready") ||
        !master.start({AGENTD_PATH, "--listen", "udp:127.0.0.1:" + std::to_string(master.port),
                       "--config", ws.write("master.conf", "rocommunity public 127.0.0.1\n"),
                       "--interfaces", interfaces, plugin},
                      ws.path("master.log"), "corvo-agentd: ready")) {
        std::fprintf(stderr, "bench_agentd: the agents did not start\n%s%s%s", snmpd.log().c_str(),
                     agentd.log().c_str(), master.log().c_str());
        return 1;
    }
    init_snmp("bench_agentd");
    via_snmpd = open_session(snmpd.port);
    own_master = open_session(master.port);
    if (via_snmpd == nullptr || own_master == nullptr) return 1;
    session = via_snmpd;
    for (int i = 0; i < 100 && our_rows.size() < kLines; ++i) {  // the subagent connects
        our_rows = rows_of(kOurColumn, OID_LENGTH(kOurColumn));
        if (our_rows.size() < kLines) usleep(50000);
    }
    peer_rows = rows_of(kPeerColumn, OID_LENGTH(kPeerColumn));
    if (our_rows.size() != kLines || peer_rows.size() < 2) {
        std::fprintf(stderr, "bench_agentd: %zu lines, %zu interfaces served\n", our_rows.size(),
                     peer_rows.size());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    snmp_sess_close(via_snmpd);
    snmp_sess_close(own_master);
    benchmark::Shutdown();
    return 0;
}
