// Openers by file extension: a shell pipeline of decoders (reading) or encoders
// (writing) chosen by the extensions of the file's name. File names, URLs and
// extra arguments enter the shell text only quoted; a name that cannot be
// quoted in full opens nothing.
#include <cstring>
#include <string_view>

#include "corvo/shell_quote.h"
#include "popen_ext_internal.h"
#include "progpath.h"

namespace streamkit {
namespace {

// One row per known extension; each *_args string starts with its own space when not empty,
// because it is appended straight after the program path. Option1 and option2 are the flags put
// before the caller's quoted extra arguments when decoding; a null one means this codec takes no
// such argument.
struct Codec {
    const char *extension;
    const char *encoder_program;
    const char *encoder_args;
    const char *decoder_program;
    const char *decoder_args;
    const char *option1;
    const char *option2;
};

const Codec kCodecs[] = {
    {".gz", PROGPATH_GZIP, " -c", PROGPATH_GUNZIP, " -c", nullptr, nullptr},
    {".cx", PROGPATH_CIPHERX, "", PROGPATH_CIPHERX, " -d", "-c", "-k"},
};

// Exact, case-sensitive match against the table; null for any extension not listed, which both
// builders treat as the end of the known chain.
const Codec *codec_for(std::string_view ext) {
    for (const Codec &c : kCodecs) {
        if (ext == c.extension) return &c;
    }
    return nullptr;
}

// The extensions of the last path component, in order.
int extensions(const char *path, std::string_view out[], int max) {
    const char *slash = std::strrchr(path, '/');
    std::string_view name(slash != nullptr ? slash + 1 : path);
    int n = 0;
    // Searching from index 1 keeps a leading dot, as in ".profile", from counting as an extension.
    // Each extension runs from one dot to just before the next, the last one to the end:
    // "a.tar.gz.cx" gives ".tar", ".gz", ".cx". Past max, the rest are dropped.
    std::size_t dot = name.find('.', 1);
    while (dot != std::string_view::npos && n < max) {
        const std::size_t next = name.find('.', dot + 1);
        out[n++] = name.substr(dot, next == std::string_view::npos ? next : next - dot);
        dot = next;
    }
    return n;
}

}  // namespace

bool CommandLine::add(std::string_view s) { return !text_.append(s).truncated(); }

bool CommandLine::add_quoted(const char *text) { return corvo::shell_quote(text_, text); }

bool CommandLine::add_program(const char *program, const char *args) {
    return add(progpath(program)) && add(args);
}

bool build_read_command(CommandLine &cmd, const char *path, const char *prefix, int source,
                        const char *extra1, const char *extra2) {
    // The prefix runs as its own shell command, ended by ";", before the pipeline.
    if (prefix != nullptr && !(cmd.add(prefix) && cmd.add(";"))) return false;
    const bool url = source == POPEN_SOURCE_URL;
    if (url) {
        if (!(cmd.add_program(PROGPATH_FETCH, " -qo- --") && cmd.add(" ") && cmd.add_quoted(path)))
            return false;
    } else if (!(cmd.add("<") && cmd.add_quoted(path) && cmd.add(" "))) {
        return false;
    }
    std::string_view ext[32];
    const int n = extensions(path, ext, 32);
    bool added = false;
    // Decoders follow the extensions from the last one backwards and stop at the first unknown
    // one, so "x.txt.gz.cx" runs the ".cx" decoder, then the ".gz" one. A file reaches the first
    // decoder by the "<" redirection, so no "|" comes before it; after a URL's fetcher one always
    // does.
    for (int i = n - 1; i >= 0; --i) {
        const Codec *c = codec_for(ext[i]);
        if (c == nullptr) break;
        if ((url || added) && !cmd.add("|")) return false;
        if (!cmd.add_program(c->decoder_program, c->decoder_args)) return false;
        if (extra1 != nullptr && c->option1 != nullptr &&
            !(cmd.add(" ") && cmd.add(c->option1) && cmd.add(" ") && cmd.add_quoted(extra1)))
            return false;
        if (extra2 != nullptr && c->option2 != nullptr &&
            !(cmd.add(" ") && cmd.add(c->option2) && cmd.add(" ") && cmd.add_quoted(extra2)))
            return false;
        added = true;
    }
    // With no decoder, a file still needs a command to read the redirection, so cat copies it; a
    // URL's fetcher alone already writes the data.
    if (!url && !added) return cmd.add_program(PROGPATH_CAT, "");
    // ok() refuses an empty line as well as any addition that did not fit.
    return cmd.ok();
}

bool build_write_command(CommandLine &cmd, const char *path, const char *prefix) {
    if (prefix != nullptr && !(cmd.add(prefix) && cmd.add(";"))) return false;
    // Where the encoders start, so an unknown extension can drop every encoder added before it.
    const std::size_t encoders_start = cmd.length();
    std::string_view ext[32];
    const int n = extensions(path, ext, 32);
    bool added = false;
    // Encoders follow the extensions forwards, the reverse of reading: "a.gz.txt.cx" keeps only
    // the ".cx" encoder, while "a.txt.gz.cx" pipes the ".gz" encoder into the ".cx" one, so
    // build_read_command undoes them in the right order from the same name.
    for (int i = 0; i < n; ++i) {
        const Codec *c = codec_for(ext[i]);
        if (c == nullptr) {
            // Only the known extensions after the last unknown one count.
            cmd.truncate(encoders_start);
            added = false;
            continue;
        }
        if (added && !cmd.add("|")) return false;
        if (!cmd.add_program(c->encoder_program, c->encoder_args)) return false;
        added = true;
    }
    // Without an encoder, cat copies the input to the file unchanged.
    if (!added && !cmd.add_program(PROGPATH_CAT, "")) return false;
    // The last program's output goes to the quoted path, the same name whose extensions chose the
    // encoders.
    return cmd.add(" >") && cmd.add_quoted(path);
}

}  // namespace streamkit
