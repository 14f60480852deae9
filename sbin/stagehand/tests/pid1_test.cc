// The real program as process 1: it mounts a squashfs package through a loop
// device, makes its mounts and hands over to an init stub that reports what
// it was given.
#include "namespace_boot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the real program as process 1 inside fresh namespaces; every test is skipped where
// namespace_boot_unavailable() names a reason.
class Pid1Test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = namespace_boot_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
#ifdef CORVO_CROSS_TARGET
        // The target's program runs under the user-mode emulator as process 1;
        // the package's init is the host's, which the emulator's exec starts.
        if (access(CORVO_TARGET_EMULATOR, X_OK) != 0) {
            // The message is a literal joined with the emulator path at compile time.
            GTEST_SKIP() << "no " CORVO_TARGET_EMULATOR " to run the target's program as process 1";
        }
#endif
        char tmpl[] = "/tmp/stagehand-pid1-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        boot.work = tmpl;
        boot.stage = boot.work + "/stage";
        boot.args = {"/sbin/stagehand", "hello"};
        fs::create_directories(boot.stage + "/sbin");
        // The staged tree is copied into the tmpfs root by namespace_boot, so the program ends up
        // at /sbin/stagehand inside the chroot.
        fs::copy_file(STAGEHAND_PATH, boot.stage + "/sbin/stagehand");
#ifdef CORVO_CROSS_TARGET
        // The emulator must also be inside the root, because argv[0] is resolved after chroot.
        fs::copy_file(CORVO_TARGET_EMULATOR, boot.stage + "/emulator");
        boot.emulator = "/emulator";
#endif
    }

    // Waits up to 100 polls of 50 ms, about 5 seconds, for each package's loop devices to
    // disappear after the boot ends; any still attached fail the test and are detached so they do
    // not leak into later tests.
    void TearDown() override {
        // Every loop device of this test is gone, by auto-clear or by hand.
        for (const std::string &package : packages) {
            std::vector<int> left;
            for (int waited = 0; waited < 100; ++waited) {
                left = loop_devices_backed_by(package);
                if (left.empty()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            for (int unit : left) {
                ADD_FAILURE() << "loop" << unit << " still attached to " << package;
                detach_loop_device(unit);
            }
        }
        if (!boot.work.empty()) {
            std::error_code ec;
            // The error code keeps a failed removal from throwing out of TearDown.
            fs::remove_all(boot.work, ec);
        }
    }

    // Builds a squashfs package holding the init stub, `cf` and `dev`, at
    // `path` inside the staged root; with `prefix`, the image follows 1024
    // bytes and a marker.
    void package(const std::string &path, bool prefix) {
        std::string tree = boot.work + "/package";
        // The tree and image paths are shared by every call, so a second package starts from an
        // empty tree.
        fs::remove_all(tree);
        fs::create_directories(tree + "/sbin");
        fs::create_directories(tree + "/cf");
        fs::create_directories(tree + "/dev");
        fs::copy_file(INIT_STUB_PATH, tree + "/sbin/init");
        std::string image = boot.work + "/image.sqfs";
        // -noappend overwrites an existing image and -all-root makes every file root-owned;
        // mksquashfs output is silenced so only failures show.
        std::string command = "mksquashfs '" + tree + "' '" + image +
                              "' -noappend -all-root -quiet -no-progress >/dev/null";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        std::string target = boot.stage + path;
        fs::create_directories(fs::path(target).parent_path());
        std::ofstream out(target, std::ios::binary);
        // 1024 zero bytes and then the eight marker bytes put the squashfs image at offset 1032,
        // which the program must find through the marker search.
        if (prefix) {
            std::string head(1024, '\0');
            head += std::string("\x55\xAA\x06\x43\x00\x00\x04\x00", 8);
            out << head;
        }
        std::ifstream in(image, std::ios::binary);
        out << in.rdbuf();
        // Recorded with its path inside the root, which is the suffix TearDown matches against
        // loop backing files.
        packages.push_back(path);
    }

    // Returns the rest of each console line after `prefix`; for example "init: argv[1] -D/corvo"
    // with prefix "init: argv" gives "[1] -D/corvo".
    std::vector<std::string> lines(const std::string &prefix) const {
        std::vector<std::string> out;
        std::istringstream in(boot.console);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // The mount table line of `mount_point` as init saw it.
    std::string mount_of(const std::string &mount_point) const {
        for (const std::string &line : lines("init: mount ")) {
            std::istringstream fields(line);
            std::string device, where;
            // The second whitespace-separated field of a mount table line is the mount point; ""
            // comes back when nothing is mounted there.
            fields >> device >> where;
            if (where == mount_point) return line;
        }
        return "";
    }

    void run_boot() {
        std::string error;
        ASSERT_TRUE(namespace_boot(boot, error)) << error;
        // Checked before the status, because a killed boot reports 128 plus the signal number.
        ASSERT_FALSE(boot.timed_out) << boot.console;
        ASSERT_EQ(boot.wait_status, 0) << boot.console;
        // The stub prints this line last, so its presence shows that init ran to the end.
        ASSERT_FALSE(lines("init: end").empty()) << boot.console;
    }

    NamespaceBoot boot;
    std::vector<std::string> packages;
};

TEST_F(Pid1Test, MountsTheOperatingSystemPackageAndStartsInit) {
    package("/cf/packages/corvo", true);
    // Mount points for the package; the package itself holds cf and dev, so the compact flash
    // mounts and the -D/corvo option follow.
    fs::create_directories(boot.stage + "/corvo");
    fs::create_directories(boot.stage + "/packages");
    run_boot();

    std::smatch device;
    ASSERT_TRUE(std::regex_search(
        boot.console, device, std::regex("Mounted corvo package on (/dev/loop[0-9]+)\\.\\.\\.\n")))
        << boot.console;
    EXPECT_TRUE(boot.console.starts_with("Attaching /cf/packages/corvo via /dev/mdctl...\n"))
        << boot.console;
    EXPECT_EQ(lines("init: pid "), std::vector<std::string>{"1"});
    EXPECT_EQ(lines("init: argv"),
              (std::vector<std::string>{"[0] /corvo/sbin/init", "[1] -D/corvo", "[2] hello"}));
    // The stub lists descriptors open at its start, so an empty rest means it inherited none, not
    // even 0, 1 or 2.
    EXPECT_EQ(lines("init: inherited descriptors:"), std::vector<std::string>{""});

    std::string package_mount = mount_of("/corvo");
    // The device captured by the regex must be the one the package is mounted from, read-only.
    EXPECT_TRUE(package_mount.starts_with(device[1].str() + " /corvo squashfs ro"))
        << package_mount;
    EXPECT_NE(mount_of("/corvo/cf").find("noatime"), std::string::npos) << boot.console;
    std::string dev = mount_of("/corvo/dev");
    EXPECT_NE(dev.find(" ro,"), std::string::npos) << dev;
    EXPECT_NE(dev.find("noexec"), std::string::npos) << dev;
    EXPECT_NE(mount_of("/").find(" ro"), std::string::npos) << mount_of("/");
}

TEST_F(Pid1Test, FindsAPackageByPatternAndCreatesItsMountPoint) {
    package("/packages/rootpak-1.0", false);
    run_boot();

    EXPECT_NE(boot.console.find("stagehand: /packages/rootpak did not exist.  Using "
                                "/packages/rootpak-1.0 instead.\n"),
              std::string::npos)
        << boot.console;
    EXPECT_NE(boot.console.find("stagehand: /packages/mnt/rootpak did not exist.  It has been "
                                "created.\n"),
              std::string::npos)
        << boot.console;
    EXPECT_EQ(lines("init: argv"),
              (std::vector<std::string>{"[0] /packages/mnt/rootpak/sbin/init", "[1] hello"}));
    EXPECT_TRUE(mount_of("/packages/mnt/rootpak").find(" squashfs ro") != std::string::npos)
        << boot.console;
    // Made writable for the mount point, read-only again before init.
    std::string root_mount = mount_of("/");
    EXPECT_NE(root_mount.find(" tmpfs ro"), std::string::npos) << root_mount;
}

// Nothing is packaged, so the run must end with the program's own status; run_boot() is not used
// because it requires status 0.
TEST_F(Pid1Test, MissingPackageEndsWithItsStatus) {
    fs::create_directories(boot.stage + "/packages");
    std::string error;
    ASSERT_TRUE(namespace_boot(boot, error)) << error;
    EXPECT_EQ(boot.wait_status, 40) << boot.console;
    EXPECT_EQ(boot.console, "stagehand: Cannot find /packages/rootpak or any alternatives\n");
}

}  // namespace
