// Tokenising a large RPC reply: the XML token reader against expat and
// libxml2's xmlTextReader on the same document, each reading the file itself.
#include <benchmark/benchmark.h>

#include <expat.h>
#include <libxml/xmlreader.h>

#include <cstdlib>
#include <string>

#include "bench_file.h"
#include "streamkit.h"

namespace {

// Each pass appends one port entry numbered i, with counters that are fixed multiples of i, until
// the text reaches 8 MiB; the closing tags are added after the loop, so the document is closed
// whatever the last i.
std::string reply_document() {
    std::string s =
        "<?xml version=\"1.0\"?>\n<rpc-reply xmlns:cv=\"http://xml.corvo.example/cv/1.0\">\n"
        "<port-table xmlns=\"http://xml.corvo.example/if/1.0\">\n";
    for (int i = 0; s.size() < (8u << 20); ++i) {
        const std::string n = std::to_string(i);
        s += "<port>\n<name>port-" + n +
             "</name>\n"
             "<admin-state cv:format=\"Enabled\">up</admin-state>\n<link-state>up</link-state>\n"
             "<description>uplink " +
             n +
             " towards the core</description>\n"
             "<mtu>9192</mtu>\n<speed>10Gbps</speed>\n<counters cv:style=\"brief\">\n"
             "<input-bytes>" +
             std::to_string(i * 7919L) +
             "</input-bytes>\n"
             "<output-bytes>" +
             std::to_string(i * 104729L) +
             "</output-bytes>\n"
             "<input-packets>" +
             std::to_string(i * 31L) +
             "</input-packets>\n"
             "</counters>\n<subport>\n<name>port-" +
             n +
             ".0</name>\n"
             "<family><family-name>inet</family-name></family>\n"
             "</subport>\n</port>\n";
    }
    return s + "</port-table>\n</rpc-reply>\n";
}

// Only the token reader reads this copy, which carries the ]]>]]> separator after the root
// element; expat and xmlTextReader read plain(), the bare document. Each file is written once, on
// its first use.
const streamkit_bench::BenchFile &framed() {
    static const streamkit_bench::BenchFile f(reply_document() + "]]>]]>\n");
    return f;
}
const streamkit_bench::BenchFile &plain() {
    static const streamkit_bench::BenchFile f(reply_document());
    return f;
}

void BM_Ours_RpcReply(benchmark::State &state) {
    const auto &f = framed();
    for (auto _ : state) {
        fbuf *fb = fbuf_open(f.path());
        long tokens = 0;
        int type = 0;
        char *attrs;
        while (fbuf_get_xml(fb, &type, &attrs, 0) != nullptr) ++tokens;
        fbuf_close(fb);
        benchmark::DoNotOptimize(tokens);
    }
    // Bytes processed are counted on plain(), not on the framed file, so all three benchmarks
    // report throughput over the same XML.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain().size()));
}

// Each start tag, end tag and character-data callback counts as one token; the capture-less
// lambdas convert to expat's function-pointer handlers and reach the counter through the user
// data. Reading the file with slurp sits inside the timed loop, as the token reader opens its file
// there too.
void BM_PeerExpat_RpcReply(benchmark::State &state) {
    const auto &f = plain();
    for (auto _ : state) {
        const std::string doc = streamkit_bench::slurp(f.path(), f.size());
        long tokens = 0;
        XML_Parser p = XML_ParserCreate(nullptr);
        XML_SetUserData(p, &tokens);
        XML_SetElementHandler(
            p, [](void *u, const XML_Char *, const XML_Char **) { ++*static_cast<long *>(u); },
            [](void *u, const XML_Char *) { ++*static_cast<long *>(u); });
        XML_SetCharacterDataHandler(
            p, [](void *u, const XML_Char *, int) { ++*static_cast<long *>(u); });
        // The whole document is parsed in one call marked final; any parse error aborts the run.
        if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            std::abort();
        XML_ParserFree(p);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

void BM_PeerXmlTextReader_RpcReply(benchmark::State &state) {
    const auto &f = plain();
    for (auto _ : state) {
        const std::string doc = streamkit_bench::slurp(f.path(), f.size());
        long tokens = 0;
        xmlTextReaderPtr r =
            xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
        while (xmlTextReaderRead(r) == 1) ++tokens;
        xmlFreeTextReader(r);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

BENCHMARK(BM_Ours_RpcReply)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PeerExpat_RpcReply)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PeerXmlTextReader_RpcReply)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
