// The daemon's scripts on the other engines: one archive packed with tar, copied
// to each engine and unpacked there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grapnel.h"
#include "messages_internal.h"
#include "mgdkit.h"
#include "peer_internal.h"
#include "progpath.h"

using namespace matelink;

namespace {

constexpr int kMaxEngines = 33;  // records of the array this process fills itself
constexpr int kExtractReplySeconds = 300;
constexpr int kExtractReadMode = 0x1 | 0x4;  // errors only, with their commit-results section
constexpr const char *kRemoteDir = "/var/tmp/";
constexpr const char *kSubdirs[] = {"op", "commit", "event", "snmp", "jet", "lib"};

// The pieces of one push, removed whatever way the push ends.
struct PushFiles {
    std::string dir;      // private folder of the archive
    std::string archive;  // dir + "/scripts_<pid>.tgz"
    std::string list;     // the list of files for tar
    child_proc *tar = nullptr;

    ~PushFiles() {
        if (!archive.empty()) unlink(archive.c_str());
        if (!dir.empty()) rmdir(dir.c_str());
        if (!list.empty()) unlink(list.c_str());
        if (tar != nullptr) child_free(tar);
    }
};

// The sessions this process opened itself, closed whatever way the push ends.
struct OwnSessions {
    mgmt_peer *client;
    re_conn *array = nullptr;
    ~OwnSessions() {
        if (array == nullptr) return;
        for (int i = 0; i < kMaxEngines && array[i].rc_session != nullptr; ++i) {
            re_close(client, array[i].rc_session);
            array[i].rc_session = nullptr;
        }
    }
};

bool selected(const re_conn &rc, const re_push_options *options) {
    switch (options->rpo_mode) {
    case RE_PUSH_CONNECTED:
        return rc.rc_connected != 0;
    case RE_PUSH_NOT_CONNECTED:
        return rc.rc_connected == 0;
    default:
        return true;
    }
}

const char *last_component(const char *path) {
    std::string_view p(path);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? path : path + slash + 1;
}

bool is_scripts_dir(const char *directory) {
    const char *last = last_component(directory);
    return std::strncmp(last, "scripts", 7) == 0 && (last[7] == '\0' || last[7] == '/');
}

// Copies the archive and sends the extract request; with close_on_failure the
// session is closed when either fails.
int push_and_extract(mgmt_peer *client, mgmt_peer *peer, const char *archive_name,
                     const char *local_path, const re_push_options *options,
                     bool close_on_failure) {
    const char *peer_name = mgmt_peer_name(peer) != nullptr ? mgmt_peer_name(peer) : "";
    const std::string remote = std::string(kRemoteDir) + archive_name;
    const std::string destination = std::string(peer_name) + ":" + remote;

    int found = 0;
    const int copied = platform_hook_vcall(
        "ui_hook_rcp_wait_file", 6, PLATFORM_HOOK_TYPE_STRING, "src_path", local_path,
        PLATFORM_HOOK_TYPE_STRING, "dst_path", destination.c_str(), PLATFORM_HOOK_TYPE_UINT8,
        "recursive", 0, PLATFORM_HOOK_TYPE_UINT32, "wait_sec", 60, PLATFORM_HOOK_TYPE_UINT8,
        "keepalive", 0, PLATFORM_HOOK_TYPE_UINT8, "nofork", 0, &found);
    if (!found || copied != 0) {
        MATELINK_LOG(LOG_ERR, UI_SCRIPTS_COPY_FAILED, "Unable to copy scripts to re: %s",
                     peer_name);
        cs_error("Unable to copy scripts to re: %s", peer_name);
        if (close_on_failure) re_close(client, peer);
        return found ? copied : 1;
    }

    const char *to = options != nullptr && options->rpo_base_is_dest && options->rpo_base != nullptr
                         ? options->rpo_base
                         : RE_SCRIPTS_DESTINATION;
    const Escaped source(remote.c_str());
    const Escaped target(to);
    re_xml_enter_peer(peer);
    const int sent = re_check_interrupted(
        client, source.ok() && target.ok()
                    ? xml_send(peer, XML_OPT_TAG,
                               "<rpc><extract-file><source>%s</source><delete/><destination>%s"
                               "</destination></extract-file></rpc>",
                               source.c_str(), target.c_str())
                    : 1);
    re_xml_leave_peer();
    if (sent != 0) {
        cs_warning("Error in communicating with re %s", peer_name);
        if (close_on_failure) re_close(client, peer);
        return sent;
    }
    return 0;
}

// Adds the scripts below one directory to list; a directory that does not exist
// holds none. The count, or -1 (told to the client).
int add_dir(FILE *list, const char *directory, int selection, const char *base) {
    const int count = add_scripts(list, directory, selection, base);
    if (count >= 0 || errno == ENOENT) return count < 0 ? 0 : count;
    cs_error("Unable to read %s: %s", directory, std::strerror(errno));
    return -1;
}

// Writes the names of the scripts to pack into list; their number, or -1.
int list_scripts(FILE *list, const char *directory, int selection, const char *base) {
    if (!is_scripts_dir(directory)) return add_dir(list, directory, selection, base);
    int count = 0;
    for (const char *sub : kSubdirs) {
        const std::string path = std::string(directory) + "/" + sub;
        const int added = add_dir(list, path.c_str(), selection, base);
        if (added < 0) return -1;
        count += added;
    }
    return count;
}

// Writes the list for tar: the names of the scripts to pack, one a line. tar takes a
// line that begins with "-" as an option, so such a name goes as "./name", the same
// file. The number of names, or -1 (told to the client).
int write_list(FILE *list, const char *directory, int selection, const char *base) {
    char *names = nullptr;
    size_t size = 0;
    FILE *found = open_memstream(&names, &size);
    if (found == nullptr) {
        cs_error("Unable to write to file: %s", std::strerror(errno));
        return -1;
    }
    int count = list_scripts(found, directory, selection, base);
    if (std::fclose(found) != 0 && count >= 0) {
        cs_error("Unable to write to file: %s", std::strerror(errno));
        count = -1;
    }
    for (size_t at = 0; count > 0 && at < size;) {
        const char *line = names + at;
        const size_t length = std::strcspn(line, "\n");
        const char *prefix = line[0] == '-' ? "./" : "";
        if (std::fprintf(list, "%s%.*s\n", prefix, static_cast<int>(length), line) < 0) {
            cs_error("Unable to write to file: %s", std::strerror(errno));
            count = -1;
        }
        at += length + 1;
    }
    std::free(names);
    return count;
}

// Packs the listed files; 0, or the failure (told to the client).
int pack(PushFiles &files, const char *base) {
    files.tar = child_alloc(progpath(PROGPATH_TAR));
    if (files.tar == nullptr) {
        cs_error("%s was not successful: %s", PROGPATH_TAR, std::strerror(ENOMEM));
        return 1;
    }
    for (const char *arg : {"-czPf", files.archive.c_str(), "-C", base, "-T", files.list.c_str()})
        child_arg_add(files.tar, arg);
    child_set_xml_mode(files.tar);
    if (child_fork(files.tar, 0, 0, 1, 0) < 0) {
        cs_error("%s was not successful: %s", PROGPATH_TAR, std::strerror(errno));
        const int status = child_status(files.tar);
        return status != 0 ? status : 1;
    }
    const int status = child_status(files.tar);
    if (status != 0) {
        cs_error("%s was not successful: exit status %d", PROGPATH_TAR, status);
        return status;
    }
    return 0;
}

}  // namespace

extern "C" CORVO_EXPORT int push_and_extract_files(mgmt_peer *client, mgmt_peer *peer,
                                                   const char *archive_name, const char *local_path,
                                                   re_push_options *options) noexcept {
    if (peer == nullptr || archive_name == nullptr || local_path == nullptr) return 1;
    return push_and_extract(client, peer, archive_name, local_path, options, true);
}

extern "C" CORVO_EXPORT int push_all_scripts_to_other_re(mgmt_peer *client, const char *directory,
                                                         re_conn *array, int selection,
                                                         re_push_options *options) noexcept {
    if (directory == nullptr) return 1;
    re_conn own[kMaxEngines] = {};
    OwnSessions sessions{client};
    if (array == nullptr) {
        array = own;
        sessions.array = own;
        const int connected = get_all_re(own);
        if (connected != 0) {
            cs_error("Error in establishing connection with other REs");
            return connected;
        }
    }

    // The archive keeps its usual name, in a folder only this process can write.
    PushFiles files;
    char dir[] = "/var/tmp/scripts_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        cs_error("Unable to open file: %s", std::strerror(errno));
        return 1;
    }
    files.dir = dir;
    char archive_name[32];
    snprintf(archive_name, sizeof archive_name, "scripts_%d.tgz", static_cast<int>(getpid()));
    files.archive = files.dir + "/" + archive_name;

    char list_path[] = "/tmp/input_XXXXXX";
    const int list_fd = mkstemp(list_path);
    if (list_fd < 0) {
        cs_error("Unable to open file: %s", std::strerror(errno));
        return 1;
    }
    files.list = list_path;
    FILE *list = fdopen(list_fd, "w+");
    if (list == nullptr) {
        cs_error("Unable to write to file: %s", std::strerror(errno));
        close(list_fd);
        return 1;
    }
    const char *base = options != nullptr ? options->rpo_base : nullptr;
    const int count = write_list(list, directory, selection, base);
    const bool written = std::fclose(list) == 0;
    if (count < 0) return 1;
    if (count == 0) {
        cs_warning("No script will be pushed to other RE");
        return 0;
    }
    if (!written) {
        cs_error("Unable to write to file: %s", std::strerror(errno));
        return 1;
    }
    if (options == nullptr || base == nullptr) return 1;
    if (const int packed = pack(files, base); packed != 0) return packed;

    int result = 0;
    bool all_pushed = true;
    for (int i = 0; array[i].rc_session != nullptr; ++i) {
        re_conn &rc = array[i];
        if (!selected(rc, options)) continue;
        const char *name = mgmt_peer_name(rc.rc_session);
        commit_progress(options->rpo_progress, "started pushing scripts to %s", name);
        // The session stays open on failure: it is still in the caller's array.
        result = push_and_extract(client, rc.rc_session, archive_name, files.archive.c_str(),
                                  options, false);
        if (result != 0) {
            commit_progress(options->rpo_progress, "failed to push scripts to %s", name);
            rc.rc_failed = 1;
            all_pushed = false;
            break;
        }
        commit_progress(options->rpo_progress, "finished pushing scripts to %s", name);
    }
    if (all_pushed) {
        // Every engine's extract result counts: the first failure is the result.
        for (int i = 0; array[i].rc_session != nullptr; ++i) {
            re_conn &rc = array[i];
            if (!selected(rc, options)) continue;
            re_xml_enter_peer(rc.rc_session);
            const int read =
                read_response(client, rc.rc_session, kExtractReplySeconds, kExtractReadMode);
            re_xml_leave_peer();
            if (read != 0) {
                rc.rc_failed = 1;
                if (result == 0) result = read;
            }
        }
    }
    return result;
}
