/*
 * Gives each test a fresh scratch directory under /tmp, which the fake uses as its root, builds
 * trees in it and runs the program against the fake, collecting the console file and standard
 * error into an Outcome. start_step() must come before any call into the program and finish_step()
 * after it: the first fills the global state with the fake and a temporary error stream, and the
 * second closes the console the program opened, frees its init argument vector and resets that
 * state. boot() runs the program between the two and turns the fake's Exit and Exec exceptions
 * into the status or exec of the result.
 */
#include "boot_fixture.h"

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Callback for nftw; a failed removal stops the walk with that result.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

std::string drain(FILE *stream) {
    std::string out;
    // Flushes first so everything the program wrote through the FILE is in the file, then rewinds
    // so reading starts from byte zero.
    std::fflush(stream);
    std::rewind(stream);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0) out.append(buf, n);
    return out;
}

}  // namespace

void BootTest::SetUp() {
    char tmpl[] = "/tmp/stagehand-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fake.root = root;
}

void BootTest::TearDown() {
    // FTW_DEPTH visits children before their directory so each directory is already empty when
    // removed; FTW_PHYS removes links rather than what they point at.
    if (!root.empty()) nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void BootTest::dir(const std::string &path) {
    // Makes each prefix that ends at a slash or at the end, for example "/a/b" gives "/a" and then
    // "/a/b"; mkdir errors such as an existing directory are ignored, and an empty path makes
    // nothing.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            mkdir((root + path.substr(0, at)).c_str(), 0755);
        }
    }
}

void BootTest::file(const std::string &path, const std::string &content) {
    // For a top-level path like "/pkg" the parent is "", so no directory is made.
    dir(path.substr(0, path.rfind('/')));
    std::ofstream(root + path, std::ios::binary) << content;
}

void BootTest::corvo_tree() {
    file("/dev/console", "");
    file("/cf/packages/corvo");
    dir("/corvo");
    dir("/packages");
    file("/corvo/sbin/init", "init");
}

std::string BootTest::read(const std::string &path) const {
    std::ifstream in(root + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BootTest::start_step() {
    errstream = std::tmpfile();
    stagehand::g = stagehand::State{};
    stagehand::g.kernel = bootkern_fake::install(&fake);
    stagehand::g.errstream = errstream;
    stagehand::g.diag = errstream;
    std::snprintf(stagehand::g.progname, sizeof stagehand::g.progname, "stagehand");
}

Outcome BootTest::finish_step() {
    Outcome out;
    // The program owns the console stream it opened; closing it flushes its text to the file read
    // below.
    if (stagehand::g.console != nullptr) std::fclose(stagehand::g.console);
    std::free(stagehand::g.init_args);
    stagehand::g = stagehand::State{};
    out.console = read("/dev/console");
    out.errout = drain(errstream);
    std::fclose(errstream);
    errstream = nullptr;
    return out;
}

Outcome BootTest::boot(std::vector<std::string> args) {
    std::vector<char *> argv;
    // The pointers refer into the by-value `args` and `env`, which outlive the run.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &var : env) envp.push_back(var.data());
    envp.push_back(nullptr);

    std::optional<int> status;
    std::optional<bootkern_fake::Exec> exec;
    // Truncated before start_step() so a test that boots twice sees only the second boot's console
    // output.
    truncate((root + "/dev/console").c_str(), 0);  // what this boot writes, nothing older
    start_step();
    try {
        // The fake ends every run by throwing, so control reaches the catches rather than
        // returning normally.
        stagehand::run(static_cast<int>(args.size()), argv.data(), envp.data(),
                       bootkern_fake::install(&fake), errstream);
    } catch (const bootkern_fake::Exit &exit) {
        status = exit.status;
    } catch (const bootkern_fake::Exec &done) {
        exec = done;
    }
    Outcome out = finish_step();
    out.status = status;
    out.exec = exec;
    return out;
}
