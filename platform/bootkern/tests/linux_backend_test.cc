// The Linux backend's translations that need no privilege: the option list,
// the file-system type read from an image, the boot file on the command line
// and the refusal to mount outside process 1.
#include "linux_internal.h"

#include <bootkern.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bootkern::linux_backend;

// The length counts the terminator, as the option list expects. A null text gives a null base with
// length 0, which is how "from" is given with no value.
struct iovec entry(const char *text) {
    return {const_cast<char *>(text), text != nullptr ? std::string_view(text).size() + 1 : 0};
}

// The list alternates names and values. A null value still counts as found, with an empty value.
TEST(LinuxBackend, FindsOptionsByName) {
    struct iovec iov[] = {entry("fstype"), entry("ufs"),    entry("from"),
                          entry(nullptr),  entry("fspath"), entry("/")};
    EXPECT_EQ(find_option(iov, 6, "fstype").value, "ufs");
    EXPECT_EQ(find_option(iov, 6, "fspath").value, "/");
    OptionValue from = find_option(iov, 6, "from");
    EXPECT_TRUE(from.found);
    EXPECT_TRUE(from.value.empty());
    EXPECT_FALSE(find_option(iov, 6, "target").found);
    // With a count of 5, "fspath" has no value slot after it, so it is not matched.
    EXPECT_FALSE(find_option(iov, 5, "fspath").found) << "a name without a value is ignored";
}

// The squashfs signature sits at offset 0, and "CD001" sits at offset 32769 for ISO 9660.
TEST(LinuxBackend, FileSystemTypeComesFromTheImage) {
    std::vector<unsigned char> image(40000, 0);
    EXPECT_EQ(image_fs_type(image.data(), image.size()), nullptr);
    std::copy_n("hsqs", 4, image.begin());
    EXPECT_STREQ(image_fs_type(image.data(), image.size()), "squashfs");
    EXPECT_STREQ(image_fs_type(image.data(), 4), "squashfs");
    image[0] = 0;
    std::copy_n("CD001", 5, image.begin() + 32769);
    EXPECT_STREQ(image_fs_type(image.data(), image.size()), "iso9660");
    // 32769 + 5 needs 32774 bytes, so a length of 32773 cuts the last signature byte and no type
    // is found.
    EXPECT_EQ(image_fs_type(image.data(), 32773), nullptr) << "signature cut off";
}

// The value runs up to the next blank or newline, and the key must begin a word.
TEST(LinuxBackend, BootFileFromTheCommandLine) {
    EXPECT_EQ(boot_image_of("BOOT_IMAGE=/boot/vmlinuz-6.1 root=/dev/sda1 ro\n"),
              "/boot/vmlinuz-6.1");
    EXPECT_EQ(boot_image_of("quiet BOOT_IMAGE=/boot/kernel.old/kernel"), "/boot/kernel.old/kernel");
    EXPECT_EQ(boot_image_of("root=/dev/sda1 NOBOOT_IMAGE=x"), "");
    EXPECT_EQ(boot_image_of(""), "");
}

// The test is skipped under process 1, where mounts are always allowed. The variable is removed
// first, so the refusal comes from the pid check alone.
TEST(LinuxBackend, RefusesToMountOutsideProcessOne) {
    if (getpid() == 1) GTEST_SKIP() << "running as process 1";
    unsetenv("BOOTKERN_ALLOW_MOUNTS");
    struct iovec iov[] = {entry("fstype"), entry("nullfs"), entry("fspath"),
                          entry("/mnt"),   entry("target"), entry("/cf")};
    errno = 0;
    // The refusal happens before any mount is tried: -1 with EPERM.
    EXPECT_EQ(bootkern_linux()->nmount(iov, 6, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(mounts_allowed());
    setenv("BOOTKERN_ALLOW_MOUNTS", "1", 1);
    EXPECT_TRUE(mounts_allowed());
    // The variable is removed again so that later tests in this process see no opt-in.
    unsetenv("BOOTKERN_ALLOW_MOUNTS");
}

TEST(LinuxBackend, DevicePathIsTheLoopDevice) {
    EXPECT_STREQ(bootkern_linux()->md_device_prefix, "/dev/loop");
}

}  // namespace
