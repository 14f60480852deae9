// engine_internal.h - one simulated engine's state and its default answers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "peersim.h"
#include "script_internal.h"
#include "xml_reader_internal.h"

namespace peersim {

struct Engine {
    EngineConfig config;
    std::vector<Rule> rules;
    std::string root;  // file root in use (config.root or a temporary one)
    bool temporary_root = false;
    std::string transcript;  // path, or empty
    std::string version;

    // What the RPCs changed.
    std::string candidate;         // the loaded configuration text
    unsigned lock_connection = 0;  // connection holding the configuration lock, 0: none
    std::string lock_owner;
    unsigned revision = 0;                      // commits made
    std::map<std::string, unsigned> ephemeral;  // instance -> commits
    unsigned pulled = 0;                        // files pulled (cfg.N)
};

// Per-connection facts the answers need.
struct Session {
    unsigned id = 0;
    std::string login;  // from set-login-name
};

// The default answer to one RPC: the body inside the reply element. Sets
// end_session when the connection is to be closed after the answer.
std::string default_answer(Engine &engine, Session &session, const Element &request,
                           bool &end_session);

// The reply body of one error element with the message.
std::string error_body(std::string_view message);

// Wraps a body in the reply element (with its line feed, without the end marker).
std::string reply_element(std::string_view body);

// The end marker that follows every reply; with pad, blanks around it.
std::string end_marker(bool pad);

// A path named in a request, taken inside the engine's file root. Empty when it
// would leave the root.
std::string inside_root(const Engine &engine, const std::string &path);

// The answers that change the engine's files (effects.cc): extract-file, the package
// requests, the reboot, halt and power-off requests, and ephemeral exports.
std::string extract_answer(Engine &engine, const Element &request);
std::string package_answer(Engine &engine, const Element &request);
std::string shutdown_answer(Engine &engine, const Element &request);
// export-ephemeral-configuration: the instance written to a file of the engine.
std::string export_answer(Engine &engine, const Element &request);

}  // namespace peersim
