// A scratch tree standing for "/" and a boot of the program against it through
// the recording fake.
#pragma once

#include "stagehand.h"

#include <bootkern_fake.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// How a run ended and what it wrote.
struct Outcome {
    std::optional<int> status;                // exit status, when it exited
    std::optional<bootkern_fake::Exec> exec;  // the exec that replaced it
    std::string console;                      // everything written to "/dev/console"
    std::string errout;                       // everything written to standard error
};

class BootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a directory (and its parents) under the scratch root.
    void dir(const std::string &path);
    // Creates a file with `content` (and its parents) under the scratch root.
    void file(const std::string &path, const std::string &content = "image");
    // A tree where the operating-system package can be mounted: the console,
    // "/cf/packages/corvo", "/corvo" and its init.
    void corvo_tree();

    // Boots with `args` as the received argument vector; the console starts empty.
    Outcome boot(std::vector<std::string> args = {"/sbin/stagehand"});
    // Points the program's state at the fake without booting, for calls of
    // single steps; diagnostics go to the returned text after finish_step().
    void start_step();
    Outcome finish_step();
    // Runs `step` inside start_step()/finish_step(), catching the fake's exit.
    template <typename F> Outcome step(F &&step_body) {
        start_step();
        std::optional<int> status;
        try {
            step_body();
        } catch (const bootkern_fake::Exit &exit) {
            status = exit.status;
        }
        Outcome out = finish_step();
        out.status = status;
        return out;
    }

    std::string read(const std::string &path) const;

    bootkern_fake::Fake fake;
    std::string root;
    FILE *errstream = nullptr;
    std::vector<std::string> env = {"TERM=vt100", "HOME=/"};
};

// The bytes of a string option: the text and its terminating NUL.
inline std::string z(const std::string &text) { return text + '\0'; }
