// replies.cc - what a simulated engine answers by default: success for every
// request of the management vocabulary, an error for anything else.
#include "engine_internal.h"
#include "faults_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Only the text is escaped; the name goes in as it is, so it must already be a valid tag name.
std::string element(std::string_view name, std::string_view text) {
    std::string out = "<";
    out += name;
    out += '>';
    out += escape_text(text);
    out += "</";
    out += name;
    out += '>';
    return out;
}

std::string empty_element(std::string_view name) { return "<" + std::string(name) + "/>"; }

std::string ok() { return empty_element(MGMT_TAG_OK); }

}  // namespace

// Accepts either a path already written under the root (root + "/...") or one taken relative to
// the root, with its leading '/' dropped. Normalization is lexical only, so symbolic links are not
// followed. Example: root "/tmp/r" and "/var/tmp/cfg.1" give "/tmp/r/var/tmp/cfg.1"; "../../etc"
// normalizes to "/etc" and gives "".
std::string inside_root(const Engine &engine, const std::string &path) {
    if (path.empty()) return {};
    const fs::path root = fs::path(engine.root).lexically_normal();
    fs::path joined = path.starts_with(engine.root + "/") ? fs::path(path)
                                                          : root / fs::path(path).relative_path();
    joined = joined.lexically_normal();
    const std::string text = joined.string();
    // The trailing '/' keeps "/tmp/r2/x" from passing for root "/tmp/r", and it makes the root
    // itself give "".
    const std::string prefix = root.string() + (root.string().ends_with("/") ? "" : "/");
    return text.starts_with(prefix) ? text : std::string();
}

namespace {

// Reads the whole file as bytes. why is taken from errno left by the failed open.
bool read_file(const std::string &path, std::string &out, std::string &why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Trailing blanks and line feeds are cut before prefix matching. Any command not recognized is
// echoed: "show interfaces\n" on engine re0 gives the output "re0: show interfaces".
std::string command_answer(const Engine &engine, const std::string &command) {
    std::string words = command;
    while (!words.empty() && (words.back() == ' ' || words.back() == '\n')) words.pop_back();
    // An empty body is a success with nothing inside the reply.
    if (words.starts_with(".set auth environment")) return {};
    if (words.starts_with("show version")) {
        return element(MGMT_TAG_OUTPUT, "Hostname: " + engine.config.name +
                                            "\nModel: peersim\nCorvo version: " + engine.version);
    }
    if (words.starts_with("show configuration")) return element(MGMT_TAG_OUTPUT, engine.candidate);
    return element(MGMT_TAG_OUTPUT, engine.config.name + ": " + words);
}

// The named file is read from the simulator's own file system, not from the engine root. It is
// then copied to ROOT/var/tmp/cfg.N, where N counts this engine's pulls starting at 1. The answer
// is the load-URL element followed by the copy's path as text.
std::string pull(Engine &engine, const Element &request) {
    const std::string file = request.child_text("configuration-file-name");
    const std::string size_text = request.child_text("configuration-file-size");
    std::string content, why;
    if (file.empty()) return error_body("pull-configuration names no file");
    // A directory or a device would read as some other size or never end.
    if (struct stat st; stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return error_body(file + " is not a regular file");
    }
    if (!read_file(file, content, why)) return error_body("could not read " + file + ": " + why);
    // The declared size is compared as text. "0100" fails against 100 bytes, and a missing size
    // always fails, because to_string never gives "".
    if (std::to_string(content.size()) != size_text) {
        return error_body("size of " + file + " is " + std::to_string(content.size()) + ", not " +
                          size_text);
    }
    const std::string dir = engine.root + "/var/tmp";
    std::error_code ec;
    // A failure here is not checked on its own; it shows up as the failed write below.
    fs::create_directories(dir, ec);
    // The counter goes up before the write, so a failed write still uses up its number.
    const std::string copy = dir + "/cfg." + std::to_string(++engine.pulled);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) return error_body("could not write " + copy);
    return empty_element(MGMT_TAG_LOAD_URL) + escape_text(copy);
}

// With rollback the candidate is left unchanged. Otherwise the url attribute comes before a
// configuration-text child. With neither, the candidate is also left unchanged.
std::string load(Engine &engine, const Element &request) {
    if (request.attribute("rollback")) return empty_element(MGMT_TAG_LOAD_OK);
    if (const std::string *url = request.attribute("url")) {
        std::string path = *url;
        if (path.starts_with("file://")) path.erase(0, 7);
        // A file inside the engine's root (a pulled copy) must exist; other URLs are
        // taken as loaded.
        if (const std::string local = inside_root(engine, path);
            !local.empty() && path.starts_with(engine.root + "/")) {
            std::string why;
            if (!read_file(local, engine.candidate, why)) {
                return error_body("could not read " + path + ": " + why);
            }
        } else {
            engine.candidate = "# loaded from " + *url + "\n";
        }
        return empty_element(MGMT_TAG_LOAD_OK);
    }
    if (const Element *text = request.child("configuration-text")) engine.candidate = text->text;
    return empty_element(MGMT_TAG_LOAD_OK);
}

// A fixed table, the same for every engine and every call.
std::string storage() {
    static const struct {
        const char *mount;
        const char *free;
    } table[] = {
        {"/", "524288"}, {"/config", "65536"}, {"/var", "1048576"}, {"/var/tmp", "1048576"}};
    std::string out = "<" MGMT_TAG_STORAGE_INFO ">";
    for (const auto &fsys : table) {
        out += "<filesystem>" + element(MGMT_TAG_FREE_SIZE, fsys.free) +
               element(MGMT_TAG_MOUNT_POINT, fsys.mount) + "</filesystem>";
    }
    return out + "</" MGMT_TAG_STORAGE_INFO ">";
}

std::string remove_file(Engine &engine, const Element &request) {
    const std::string path = request.child_text("path");
    const std::string local = inside_root(engine, path);
    // Like load, only paths written under the root are accepted. A relative path is refused even
    // when it would resolve inside the root.
    if (local.empty() || !path.starts_with(engine.root + "/")) {
        return error_body(path + " is not a file of this engine");
    }
    if (unlink(local.c_str()) != 0) {
        return error_body("could not delete " + path + ": " + std::strerror(errno));
    }
    return ok();
}

}  // namespace

std::string error_body(std::string_view message) {
    return "<" MGMT_TAG_XNM_ERROR ">" + element(MGMT_TAG_MESSAGE, message) +
           "</" MGMT_TAG_XNM_ERROR ">";
}

// Dispatches on the element name. The engine's lock, candidate, revision and counters persist
// between requests, so one connection sees what another changed. Names not listed fall through to
// the syntax error at the end.
std::string default_answer(Engine &engine, Session &session, const Element &request,
                           bool &end_session) {
    const std::string &name = request.name;
    if (name == "command") return command_answer(engine, request.all_text());
    if (name == "set-login-name") {
        session.login = request.child_text("name");
        return {};
    }
    if (name == "request-end-session") {
        end_session = true;
        return {};
    }
    // The lock is taken when it is free, already held by this connection, or forced. Each taking
    // resets the owner to this session's login, or "root" when none was set.
    if (name == "lock-configuration") {
        if (engine.lock_connection != 0 && engine.lock_connection != session.id &&
            !request.child("force")) {
            return error_body(lock_held_message(engine.lock_owner));
        }
        engine.lock_connection = session.id;
        engine.lock_owner = session.login.empty() ? "root" : session.login;
        return ok();
    }
    // Unlocking a free lock succeeds; only a lock held by another connection is refused.
    if (name == "unlock-configuration") {
        if (engine.lock_connection != 0 && engine.lock_connection != session.id) {
            return error_body(lock_held_message(engine.lock_owner));
        }
        engine.lock_connection = 0;
        engine.lock_owner.clear();
        return ok();
    }
    // The owner is listed only while the lock is held.
    if (name == "get-database-status-information") {
        std::string status = "<database-status-information>";
        if (engine.lock_connection != 0) {
            status +=
                "<database-status>" + element("user", engine.lock_owner) + "</database-status>";
        }
        return status + "</database-status-information>";
    }
    if (name == "load-configuration") return load(engine, request);
    // A check commit changes nothing. Example: two real commits on re0 make the revision answer
    // "re0-2". An ephemeral-commit-sync commit also counts against the "default" instance.
    if (name == "commit-configuration") {
        const bool check = request.child("check") != nullptr;
        if (!check) {
            ++engine.revision;
            if (request.attribute("ephemeral-commit-sync")) ++engine.ephemeral["default"];
        }
        return "<" MGMT_TAG_COMMIT_RESULTS "><" MGMT_TAG_ENGINE_ITEM ">" +
               element(MGMT_TAG_ENGINE_NAME, engine.config.name) +
               empty_element(check ? MGMT_TAG_CHECK_OK : MGMT_TAG_COMMIT_OK) +
               "</" MGMT_TAG_ENGINE_ITEM "></" MGMT_TAG_COMMIT_RESULTS ">";
    }
    if (name == "get-commit-revision-information") {
        return "<" MGMT_TAG_REVISION_INFO ">" +
               element(MGMT_TAG_REVISION,
                       engine.config.name + "-" + std::to_string(engine.revision)) +
               "</" MGMT_TAG_REVISION_INFO ">";
    }
    if (name == "get-ephemeral-commit-information") {
        std::string instance = request.child_text("ephemeral-instance");
        if (instance.empty()) instance = "default";
        std::string out =
            "<" MGMT_TAG_EPHEMERAL_INFO ">" +
            element(MGMT_TAG_REVISION, instance + "-" + std::to_string(engine.ephemeral[instance]));
        if (request.child("version")) out += element(MGMT_TAG_EPHEMERAL_VERSION, engine.version);
        return out + "</" MGMT_TAG_EPHEMERAL_INFO ">";
    }
    if (name == "get-system-information") {
        return "<system-information>" + element("host-name", engine.config.name) +
               element(MGMT_TAG_OS_VERSION, engine.version) + "</system-information>";
    }
    if (name == "get-system-storage") return storage();
    if (name == "pull-configuration" || name == "pull-satellite-configuration") {
        return pull(engine, request);
    }
    if (name == "file-delete") return remove_file(engine, request);
    if (name == "extract-file") return extract_answer(engine, request);
    if (name == "request-package-add" || name == "request-package-validate" ||
        name == "request-package-rollback" || name == "request-system-storage-cleanup" ||
        name == "request-package-check-pending-install") {
        return package_answer(engine, request);
    }
    if (name == "request-reboot" || name == "request-halt" || name == "request-power-off" ||
        name == "request-vmhost-reboot" || name == "request-vmhost-halt" ||
        name == "request-vmhost-power-off") {
        return shutdown_answer(engine, request);
    }
    if (name == "export-ephemeral-configuration") return export_answer(engine, request);
    if (name == "open-configuration" || name == "clear-system-commit" ||
        name == "discard-changes" || name == "notify-configuration-propagate") {
        return ok();
    }
    // Any name outside this vocabulary gets an error rather than a success.
    return error_body("syntax error");
}

}  // namespace peersim
