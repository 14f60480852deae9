// Attaching and mounting a package: the request, the ".old" fall-back, the
// mount point and every way it can fail.
#include "boot_fixture.h"

#include <cerrno>
#include <cstring>

namespace {

using bootkern_fake::Call;
using Entries = std::vector<std::optional<std::string>>;

// Expected bytes of the export record: all zero except ex_flags. This expects ex_flags to sit at
// offset 0 with the size of an int.
std::string export_record() {
    std::string bytes(sizeof(bootkern_export_args), '\0');
    const int flags = BOOTKERN_MNT_EXRDONLY;
    std::memcpy(bytes.data(), &flags, sizeof flags);
    return bytes;
}

// These twelve entries fill every iovec slot that MountOptions holds.
Entries package_mount(const std::string &mount_point, const std::string &device) {
    return {z("fstype"), z("cd9660"), z("fspath"),  z(mount_point), z("from"),   z(device),
            z("flags"),  z("0"),      z("ssector"), z("0"),         z("export"), export_record()};
}

// The "from" entry has no value, matching the null pointer of length 0. errmsg is the 255 zero
// bytes of the unread buffer.
Entries root_remount() {
    return {z("fstype"), z("ufs"),       z("fspath"), z("/"),
            z("from"),   std::nullopt,   z("errmsg"), std::string(255, '\0'),
            z("export"), export_record()};
}

// Every test starts from the fixture's corvo tree, where a boot attaches "/cf/packages/corvo" and
// mounts it on "/corvo".
class AttachTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        corvo_tree();
    }
    // Fails attaches of the listed files with `error`.
    void fail_attach(std::vector<std::string> files, int error) {
        // The files are captured by copy, so the hook outlives the argument. Returning 0 lets
        // every other call through.
        fake.fail = [files, error](const Call &call) {
            if (call.op != "md_attach") return 0;
            for (const std::string &f : files) {
                if (call.path == f) return error;
            }
            return 0;
        };
    }
};

// There is a single nmount because the root was never made writable, so the remount to read-only
// returns early. The one execve shows that the first candidate took.
TEST_F(AttachTest, RequestAndMountAreExact) {
    // The device is named after this unit ("/dev/md3") even though md_unit is passed as 0, so the
    // name comes from the attach result.
    fake.next_unit = 3;
    Outcome out = boot();
    ASSERT_TRUE(out.exec) << out.console;
    EXPECT_EQ(fake.ops(), (std::vector<std::string>{"bootfile", "mdctl_open", "md_attach", "close",
                                                    "nmount", "close_from", "execve"}));
    EXPECT_EQ(fake.named("mdctl_open")[0].path, "/dev/mdctl");

    const Call attach = fake.named("md_attach")[0];
    const bootkern_md_ioctl &md = attach.md;
    EXPECT_EQ(md.md_version, 0u);
    EXPECT_EQ(md.md_type, 2);
    EXPECT_EQ(attach.path, "/cf/packages/corvo") << "md_file";
    EXPECT_EQ(md.md_options, 0x8cu);
    EXPECT_EQ(md.md_image_offset, 0) << "no marker: left zero";
    EXPECT_EQ(md.md_unit, 0u) << "zeroed before the call";

    const Call mount = fake.named("nmount")[0];
    EXPECT_EQ(mount.iov, package_mount("/corvo", "/dev/md3"));
    EXPECT_EQ(mount.flags, BOOTKERN_MNT_RDONLY);
    EXPECT_EQ(out.console, "Attaching /cf/packages/corvo via /dev/mdctl...\n"
                           "Mounted corvo package on /dev/md3...\n");
}

// The marker sits at 1024, a block boundary. Its stored big-endian offset 00 00 04 00 equals 1024,
// so is_marker accepts it, and the image starts 8 bytes later, at 1032.
TEST_F(AttachTest, MarkerSetsTheImageOffset) {
    std::string content(4096, '\0');
    content.replace(1024, 8, std::string("\x55\xAA\x06\x43\x00\x00\x04\x00", 8));
    file("/cf/packages/corvo", content);
    Outcome out = boot();
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(fake.named("md_attach")[0].md.md_image_offset, 1032);
}

// The exact sizes and offsets are checked only on 32-bit builds. Elsewhere two leading offsets are
// checked and the test is skipped.
TEST_F(AttachTest, RequestLayoutOnTheTarget) {
#if UINTPTR_MAX == 0xFFFFFFFF
    EXPECT_EQ(sizeof(bootkern_md_ioctl), 440u);
    EXPECT_EQ(offsetof(bootkern_md_ioctl, md_file), 12u);
    EXPECT_EQ(offsetof(bootkern_md_ioctl, md_options), 28u);
    EXPECT_EQ(offsetof(bootkern_md_ioctl, md_image_offset), 48u);
    EXPECT_EQ(sizeof(bootkern_export_args), 108u);
#else
    EXPECT_EQ(offsetof(bootkern_md_ioctl, md_unit), 4u);
    EXPECT_EQ(offsetof(bootkern_md_ioctl, md_type), 8u);
    GTEST_SKIP() << "the 440-byte layout is the 32-bit target's";
#endif
}

// After the EBUSY failure, the ".old" file is attached through the same control descriptor. The
// warning names both files and ends with the error text.
TEST_F(AttachTest, OldFileIsTriedAfterAFailedAttach) {
    file("/cf/packages/corvo.old", "older image");
    fail_attach({"/cf/packages/corvo"}, EBUSY);
    Outcome out = boot();
    ASSERT_TRUE(out.exec);
    auto attaches = fake.named("md_attach");
    ASSERT_EQ(attaches.size(), 2u);
    EXPECT_EQ(attaches[1].path, "/cf/packages/corvo.old");
    EXPECT_EQ(fake.named("mdctl_open").size(), 1u) << "the control device stays open";
    EXPECT_EQ(fake.named("close").size(), 1u);
    EXPECT_EQ(out.console,
              "Attaching /cf/packages/corvo via /dev/mdctl...\n"
              "stagehand: ioctl (MDIOCATTACH) failed, file = /cf/packages/corvo, trying "
              "/cf/packages/corvo.old: " +
                  std::string(strerror(EBUSY)) +
                  "\n"
                  "Attaching /cf/packages/corvo.old via /dev/mdctl...\n"
                  "Mounted corvo package on /dev/md0...\n");
}

// Once the ".old" file fails too, no "corvo.old.old" exists, so the run ends with 33 after two
// attaches.
TEST_F(AttachTest, FailedOldFileWithoutFurtherOldEndsWith33) {
    file("/cf/packages/corvo.old", "older image");
    fail_attach({"/cf/packages/corvo", "/cf/packages/corvo.old"}, EINVAL);
    Outcome out = boot();
    EXPECT_EQ(out.status, 33);
    EXPECT_EQ(fake.named("md_attach").size(), 2u);
    EXPECT_NE(
        out.console.find("stagehand: ioctl (MDIOCATTACH) failed, file = /cf/packages/corvo.old: " +
                         std::string(strerror(EINVAL)) + "\n"),
        std::string::npos)
        << out.console;
}

// Without any ".old" file, a single failed attach ends the run with 33.
TEST_F(AttachTest, FailedAttachWithoutOldFileEndsWith33) {
    fail_attach({"/cf/packages/corvo"}, ENXIO);
    Outcome out = boot();
    EXPECT_EQ(out.status, 33);
    EXPECT_TRUE(out.console.ends_with("stagehand: ioctl (MDIOCATTACH) failed, file = "
                                      "/cf/packages/corvo: " +
                                      std::string(strerror(ENXIO)) + "\n"))
        << out.console;
}

// The ".old" name of a file whose name nearly fills the path buffer does not
// fit: the attach ends with 33 and never tries the cut-off name, even though
// a file of that name exists.
TEST_F(AttachTest, OldNameThatDoesNotFitCountsAsNotReadable) {
    // Ten 100-byte components give 1000 bytes, and "/" plus 15 more gives 1016. Adding ".old"
    // makes 1020, which fits a 1024-byte buffer with its NUL. ".old.old" makes 1024 and does not.
    // `cut` is that name cut to 1023 bytes; it is created so that an attach of it would succeed if
    // it were ever tried.
    std::string long_file;
    while (long_file.size() < 1000) long_file += "/" + std::string(99, 'd');
    long_file += "/" + std::string(15, 'p');  // 1016 bytes: ".old" fits, a second one does not
    std::string cut = (long_file + ".old.old").substr(0, 1023);
    file(long_file + ".old", "image");
    file(cut, "image");
    fail_attach({long_file, long_file + ".old"}, EIO);
    Outcome out =
        step([&] { stagehand::attach_package(-1, long_file.c_str(), &stagehand::kCorvo); });
    EXPECT_EQ(out.status, 33);
    EXPECT_EQ(fake.named("md_attach").size(), 2u) << "never the cut-off name";
}

// Status 31 is kMdctlOpen; no attach is attempted.
TEST_F(AttachTest, ControlDeviceThatCannotBeOpenedEndsWith31) {
    fake.fail = [](const Call &call) { return call.op == "mdctl_open" ? ENOENT : 0; };
    Outcome out = boot();
    EXPECT_EQ(out.status, 31);
    EXPECT_TRUE(out.console.ends_with(
        "stagehand: Open of /dev/mdctl failed: " + std::string(strerror(ENOENT)) + "\n"));
}

// The space before the colon in the expected message is part of the format string.
TEST_F(AttachTest, FailedMountEndsWith34) {
    fake.fail = [](const Call &call) { return call.fstype() == "cd9660" ? EINVAL : 0; };
    Outcome out = boot();
    EXPECT_EQ(out.status, 34);
    EXPECT_TRUE(out.console.ends_with(
        "stagehand: mount of /dev/md0 on /corvo failed : " + std::string(strerror(EINVAL)) + "\n"))
        << out.console;
}

// rootpak: found by pattern, mounted at the alternate point when that exists.
class RootpakTest : public BootTest {
protected:
    // Without "/cf/packages" the list starts with rootpak. Its default is absent, so every test
    // here finds "rootpak-2.1" by pattern.
    void SetUp() override {
        BootTest::SetUp();
        file("/dev/console", "");
        file("/packages/rootpak-2.1", "image");
    }
};

// The first candidate, "/corvo/sbin/init", is missing, so init runs from the second.
TEST_F(RootpakTest, AlternateMountPointIsUsedWhenItIsADirectory) {
    dir("/packages/mnt/rootpak_mnt");
    file("/packages/mnt/rootpak/sbin/init", "init");
    Outcome out = boot();
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(fake.named("nmount")[0].iov, package_mount("/packages/mnt/rootpak_mnt", "/dev/md0"));
    EXPECT_EQ(out.exec->path, "/packages/mnt/rootpak/sbin/init");
    EXPECT_EQ(out.console,
              "stagehand: /packages/rootpak did not exist.  Using /packages/rootpak-2.1 "
              "instead.\n"
              "Attaching /packages/rootpak-2.1 via /dev/mdctl...\n"
              "Mounted rootpak package on /dev/md0...\n");
}

// The alternate point is tested before the control device is opened, so 10 comes first.
TEST_F(RootpakTest, AlternateMountPointThatIsAFileEndsWith10) {
    file("/packages/mnt/rootpak_mnt", "plain");
    Outcome out = boot();
    EXPECT_EQ(out.status, 10);
    EXPECT_TRUE(out.console.ends_with("stagehand: /packages/mnt/rootpak_mnt exists, but is not a "
                                      "directory\n"));
    EXPECT_TRUE(fake.named("mdctl_open").empty());
}

// A missing mount point is created with the root writable, and the root goes
// back to read-only before init starts.
TEST_F(RootpakTest, MissingMountPointIsCreatedWithTheRootWritable) {
    // The mount point is created after the attach and before the package mount. close_from comes
    // from console_close. The three execve calls show that the first two candidates are missing
    // and "/sbin/init" is used.
    file("/sbin/init", "init");
    Outcome out = boot();
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(fake.ops(),
              (std::vector<std::string>{"mdctl_open", "md_attach", "close", "nmount", "mkdir",
                                        "mkdir", "mkdir", "nmount", "close_from", "nmount",
                                        "execve", "execve", "execve"}));
    auto mounts = fake.named("nmount");
    EXPECT_EQ(mounts[0].iov, root_remount());
    EXPECT_EQ(mounts[0].flags, 0x90000);
    EXPECT_EQ(mounts[1].iov, package_mount("/packages/mnt/rootpak", "/dev/md0"));
    EXPECT_EQ(mounts[2].iov, root_remount());
    EXPECT_EQ(mounts[2].flags, 0x90001);
    std::vector<std::string> made;
    for (const Call &mk : fake.named("mkdir")) {
        made.push_back(mk.path);
        EXPECT_EQ(mk.flags, 0755);
    }
    EXPECT_EQ(made,
              (std::vector<std::string>{"/packages", "/packages/mnt", "/packages/mnt/rootpak"}));
    EXPECT_NE(out.console.find("stagehand: /packages/mnt/rootpak did not exist.  It has been "
                               "created.\nMounted rootpak"),
              std::string::npos)
        << out.console;
    EXPECT_EQ(out.exec->path, "/sbin/init");
}

// "/packages" exists, so its EEXIST passes; the EACCES on "/packages/mnt" ends the run with 22.
TEST_F(RootpakTest, DirectoryThatCannotBeCreatedEndsWith22) {
    fake.fail = [](const Call &call) {
        return call.op == "mkdir" && call.path == "/packages/mnt" ? EACCES : 0;
    };
    Outcome out = boot();
    EXPECT_EQ(out.status, 22);
    EXPECT_TRUE(out.console.ends_with(
        "stagehand: Could not create /packages/mnt: " + std::string(strerror(EACCES)) + "\n"));
}

// The writable remount fails before any directory is made.
TEST_F(RootpakTest, RootThatCannotBeMadeWritableEndsWith60) {
    fake.fail = [](const Call &call) { return call.fstype() == "ufs" ? EPERM : 0; };
    Outcome out = boot();
    EXPECT_EQ(out.status, 60);
    EXPECT_TRUE(out.console.ends_with(
        "stagehand: Can't make root r/w: " + std::string(strerror(EPERM)) + "\n"));
    EXPECT_TRUE(fake.named("mkdir").empty());
}

// Only read-only remounts fail, so the writable one, the mkdirs and the package mount succeed. The
// remount to read-only before the hand-over then ends the run with 61.
TEST_F(RootpakTest, RootThatCannotBeMadeReadOnlyEndsWith61) {
    fake.fail = [](const Call &call) {
        return call.fstype() == "ufs" && (call.flags & BOOTKERN_MNT_RDONLY) ? EBUSY : 0;
    };
    Outcome out = boot();
    EXPECT_EQ(out.status, 61);
    // The console is closed by then: the message goes to standard error.
    EXPECT_EQ(out.errout, "stagehand: Can't make root r/o: " + std::string(strerror(EBUSY)) + "\n");
}

}  // namespace
