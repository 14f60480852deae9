// effects.cc - what the software requests really do to an engine's files: archives
// unpacked (never outside their destination), packages recorded and rolled back,
// temporary files cleaned up, shutdown requests noted and ephemeral instances exported.
#include "engine_internal.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvo/spawn.h"
#include "corvo/unique_fd.h"
#include "mgmt_tags.h"

namespace peersim {

namespace {

namespace fs = std::filesystem;

constexpr const char *kPackageList = "/var/db/packages";    // one added package a line
constexpr const char *kShutdownNote = "/var/run/shutdown";  // the pending shutdown request

std::string element(std::string_view name, std::string_view text) {
    return "<" + std::string(name) + ">" + escape_text(text) + "</" + std::string(name) + ">";
}

const char *find_tar() {
    for (const char *p : {"/usr/bin/tar", "/bin/tar"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return nullptr;
}

// Runs tar with argv; its standard output into *out when given. "" or why it failed.
std::string run_tar(const std::vector<std::string> &args, std::string *out) {
    const char *tar = find_tar();
    if (!tar) return "no tar program";
    std::vector<const char *> argv{"tar"};
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const corvo::UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    corvo::UniqueFd read_end(fds[0]), write_end(fds[1]);
    corvo::SpawnRequest request;
    request.path = tar;
    request.argv = argv.data();
    request.stdio = {null.get(), out ? write_end.get() : null.get(), null.get()};
    const corvo::SpawnResult started = corvo::spawn(request);
    write_end.reset();
    if (started.pid < 0) return std::string("cannot start tar: ") + std::strerror(errno);
    if (out) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(read_end.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out->append(buf, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "tar failed";
    return {};
}

// The first double-quoted name of a listing line in tar's C quoting, decoded.
bool quoted_name(const std::string &line, std::string &name) {
    std::size_t i = line.find('"');
    if (i == std::string::npos) return false;
    name.clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') return true;
        if (c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            if (c >= '0' && c <= '7') {
                int v = 0;
                for (int k = 0; k < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7';
                     ++k, ++i)
                    v = v * 8 + (line[i] - '0');
                --i;
                c = static_cast<char>(v);
            } else if (c == 'n') {
                c = '\n';
            } else if (c == 't') {
                c = '\t';
            }
        }
        name += c;
    }
    return false;
}

// Why a member of the archive may not be unpacked, or "" when it stays inside its
// destination: only plain files and folders with relative names without "..".
std::string unsafe_member(const std::string &line) {
    std::string name;
    if (line.empty() || !quoted_name(line, name)) return "unreadable listing line: " + line;
    if (line[0] != '-' && line[0] != 'd') return "refused member " + name + ": not a plain file";
    if (name.starts_with("/")) return "refused member " + name + ": absolute name";
    for (const auto &part : fs::path(name)) {
        if (part == "..") return "refused member " + name + ": leaves the destination";
    }
    return {};
}

// Unpacks a gzip'd archive into dest after checking every member; "" or why not.
std::string unpack(const std::string &archive, const std::string &dest) {
    std::string listing;
    if (const std::string why =
            run_tar({"--list", "--verbose", "--numeric-owner", "--quoting-style=c", "-zf", archive},
                    &listing);
        !why.empty()) {
        return "tar could not read " + archive;
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (const std::string why = unsafe_member(line); !why.empty()) return why;
    }
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return "cannot create " + dest + ": " + ec.message();
    if (!run_tar({"-xzf", archive, "-C", dest, "--no-same-owner", "--no-same-permissions"}, nullptr)
             .empty()) {
        return "tar could not unpack " + archive;
    }
    return {};
}

std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

bool write_lines(const std::string &path, const std::vector<std::string> &lines) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::trunc);
    for (const std::string &l : lines) out << l << '\n';
    out.close();
    return static_cast<bool>(out);
}

std::string package_reply(const std::string &output, int result, const std::string &name) {
    std::string out;
    if (!output.empty()) out += element(MGMT_TAG_OUTPUT, output);
    out += element(MGMT_TAG_PACKAGE_RESULT, std::to_string(result));
    if (!name.empty()) out += element(MGMT_TAG_PACKAGE_NAME, name);
    return out;
}

}  // namespace

std::string extract_answer(Engine &engine, const Element &request) {
    const std::string source = inside_root(engine, request.child_text("source"));
    const std::string dest = inside_root(engine, request.child_text("destination"));
    if (source.empty() || dest.empty())
        return error_body("extract-file: bad source or destination");
    const std::string why = unpack(source, dest);
    // The archive was copied here only to be unpacked: it goes either way.
    if (request.child("delete")) unlink(source.c_str());
    return why.empty() ? "<" MGMT_TAG_OK "/>" : error_body(why);
}

std::string package_answer(Engine &engine, const Element &request) {
    const std::string &what = request.name;
    const std::string name = request.child_text(MGMT_TAG_PACKAGE_NAME);
    const std::string list = engine.root + kPackageList;
    if (what == "request-package-add" || what == "request-package-validate") {
        // A package named by path must be a file of this engine; other names (URLs,
        // bare names) are taken as found.
        if (name.starts_with("/")) {
            const std::string local = inside_root(engine, name);
            std::error_code ec;
            if (local.empty() || !fs::is_regular_file(local, ec))
                return package_reply(what + " " + name + ": no such package", 1, name);
        }
        if (what == "request-package-add") {
            std::vector<std::string> added = read_lines(list);
            added.push_back(name);
            if (!write_lines(list, added))
                return package_reply(what + " " + name + ": cannot record", 1, name);
        }
        return package_reply(name.empty() ? std::string() : what + " " + name, 0, name);
    }
    if (what == "request-package-rollback") {
        std::vector<std::string> added = read_lines(list);
        if (added.empty()) return package_reply("", 0, "");
        added.pop_back();
        if (!write_lines(list, added)) return package_reply("cannot record", 1, "");
        return package_reply("", 0, "");
    }
    if (what == "request-system-storage-cleanup") {
        // Plain files directly in the engine's /var/tmp are removed.
        int removed = 0;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(engine.root + "/var/tmp", ec)) {
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && fs::remove(entry.path(), ec))
                ++removed;
        }
        return package_reply(std::to_string(removed) + " files removed", 0, "");
    }
    return package_reply("", 0, name);
}

std::string shutdown_answer(Engine &engine, const Element &request) {
    // The note says what would happen: the request and its options, one line.
    std::string note = request.name;
    for (const auto &child : request.children) {
        note += " " + child->name;
        if (!child->text.empty()) note += "=" + child->text;
    }
    write_lines(engine.root + kShutdownNote, {note});
    return element(MGMT_TAG_OUTPUT, request.name + " accepted by " + engine.config.name);
}

std::string export_answer(Engine &engine, const Element &request) {
    // To the path asked for, or to the engine's own choice of file.
    const std::string instance = request.child_text("instance-name");
    const std::string asked = request.child_text("remote-re-file-path");
    const std::string path = asked.empty() ? "/var/tmp/ephemeral-" + instance : asked;
    const std::string local = inside_root(engine, path);
    if (instance.empty() || local.empty())
        return error_body("export-ephemeral-configuration: bad instance or path");
    const std::string revision = instance + "-" + std::to_string(engine.ephemeral[instance]);
    if (!write_lines(local, {"# ephemeral instance " + instance + ", revision " + revision}))
        return error_body("could not write " + path);
    return "<" MGMT_TAG_OK "/>";
}

}  // namespace peersim
