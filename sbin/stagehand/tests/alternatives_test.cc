// Which package the sequence looks for, and where it finds it.
#include "boot_fixture.h"

#include <dirent.h>

namespace {

using stagehand::pkg_desc;

class AlternativesTest : public BootTest {
protected:
    // Collects the pd_name of each descriptor that build_alternatives places before the null
    // terminator.
    std::vector<std::string> alternatives() {
        std::vector<std::string> names;
        step([&] {
            const pkg_desc *list[4];
            stagehand::build_alternatives(list);
            for (const pkg_desc *const *d = list; *d != nullptr; ++d)
                names.push_back((*d)->pd_name);
        });
        return names;
    }
};

// The list depends on which of "/cf/packages" and "/corvo" are directories. With both present, any
// boot file containing ".old" anywhere, even "x.oldy", puts corvo.old first. "/boot/old/kernel"
// does not, because strstr looks for the dot as well.
TEST_F(AlternativesTest, ListFollowsTreeAndBootFile) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(alternatives(), (Names{"rootpak", "corvo-birch", "corvo"})) << "empty root";

    dir("/cf/packages");
    EXPECT_EQ(alternatives(), (Names{"rootpak", "corvo-birch", "corvo"})) << "no /corvo";

    dir("/corvo");
    EXPECT_EQ(alternatives(), (Names{"corvo", "rootpak"})) << "unknown boot file: the default";
    for (const char *bootfile : {"/boot/kernel.old/kernel", "/boot/kernel/kernel.old", "x.oldy"}) {
        fake.bootfile = bootfile;
        EXPECT_EQ(alternatives(), (Names{"corvo.old", "corvo", "rootpak"})) << bootfile;
    }
    fake.bootfile = "/boot/kernel/kernel";
    EXPECT_EQ(alternatives(), (Names{"corvo", "rootpak"}));
    fake.bootfile = "/boot/old/kernel";
    EXPECT_EQ(alternatives(), (Names{"corvo", "rootpak"})) << "\"old\" without the dot";
}

// With "/cf/packages" missing, the plain file "/corvo" is never stat'ed, so the run does not end
// with 10.
TEST_F(AlternativesTest, SecondDirectoryIsNotTestedWhenTheFirstIsMissing) {
    file("/corvo", "a plain file");
    EXPECT_EQ(alternatives(), (std::vector<std::string>{"rootpak", "corvo-birch", "corvo"}));
}

// Status 10 is ExitStatus::kNotDirectory. No console is open, so the message lands on the error
// stream.
TEST_F(AlternativesTest, TestedPathThatIsNoDirectoryEndsTheRun) {
    file("/cf/packages", "a plain file");
    Outcome out = step([] {
        const pkg_desc *list[4];
        stagehand::build_alternatives(list);
    });
    EXPECT_EQ(out.status, 10);
    EXPECT_EQ(out.errout, "stagehand: /cf/packages exists, but is not a directory\n");
}

// The default file is found at the first stat, so no directory is searched and nothing is warned.
TEST_F(AlternativesTest, DefaultFileThatIsPresentAndNotEmptyIsUsed) {
    file("/cf/packages/corvo", "image");
    const char *found = nullptr;
    Outcome out =
        step([&] { found = stagehand::find_package_file("/cf/packages/corvo", "corvo-*"); });
    EXPECT_STREQ(found, "/cf/packages/corvo");
    EXPECT_EQ(out.errout, "") << "no search, no warning";
}

// The first match in directory order that is a non-empty regular file wins;
// empty files and directories that match are passed over.
TEST_F(AlternativesTest, PatternSearchTakesFirstUsableMatchInDirectoryOrder) {
    // corvo-birch-2.0 and corvo-1.0 both match "corvo-*". The expected winner is whichever the
    // host directory lists first, so it is computed by walking the same directory. corvo-0.9 is
    // empty and corvo-dir is a directory, so both are passed over even where they come first.
    // rootpak-1.0 and xcorvo-1 fail the pattern.
    file("/cf/packages/corvo", "");  // empty: searched for
    file("/packages/corvo-birch-2.0", "image");
    file("/packages/corvo-1.0", "image");
    file("/packages/corvo-0.9", "");
    dir("/packages/corvo-dir");
    file("/packages/rootpak-1.0", "image");
    file("/packages/xcorvo-1", "image");

    std::string expected;
    // `root` prefixes the test's paths on the host, so the real readdir order here is the order
    // the search meets.
    DIR *d = opendir((root + "/packages").c_str());
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (expected.empty() && (name == "corvo-birch-2.0" || name == "corvo-1.0")) {
            expected = "/packages/" + name;
        }
    }
    closedir(d);

    std::optional<std::string> found;
    Outcome out = step([&] {
        const char *path = stagehand::find_package_file("/cf/packages/corvo", "corvo-*");
        if (path != nullptr) found = path;
    });
    EXPECT_EQ(found, expected);
    EXPECT_EQ(out.errout,
              "stagehand: /cf/packages/corvo did not exist.  Using " + expected + " instead.\n");
}

TEST_F(AlternativesTest, NoMatchGivesNone) {
    file("/packages/rootpak-1.0", "");
    // A non-null start value makes a null return visible.
    const char *found = "sentinel";
    Outcome out =
        step([&] { found = stagehand::find_package_file("/packages/rootpak", "rootpak-*"); });
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(out.errout, "");
}

// "/cf/packages" without "/corvo": the list starts with rootpak, whose search
// needs "/packages"; the existing default of the last alternative is not reached.
TEST_F(AlternativesTest, MissingPackagesDirectoryEndsTheRunBeforeLaterAlternatives) {
    // Without "/corvo" the list is rootpak, corvo-birch, corvo. rootpak's default is missing and
    // "/packages" cannot be opened, so the run ends with 41 before corvo's existing default is
    // tried, and nothing is attached.
    file("/dev/console", "");
    file("/cf/packages/corvo", "image");
    Outcome out = boot();
    EXPECT_EQ(out.status, 41);
    EXPECT_EQ(out.console, "stagehand: /packages directory does not exist\n");
    EXPECT_TRUE(fake.named("md_attach").empty());
}

// With both directories present, corvo comes first. Its empty default starts a search, and
// "/packages" as a plain file fails to open, giving 41 as well.
TEST_F(AlternativesTest, EmptyDefaultStartsTheSearch) {
    file("/dev/console", "");
    file("/cf/packages/corvo", "");
    dir("/corvo");
    file("/packages", "not a directory");
    Outcome out = boot();
    EXPECT_EQ(out.status, 41);
    EXPECT_EQ(out.console, "stagehand: /packages directory does not exist\n");
}

// Status 40 is kNoPackage. The first case names rootpak's default, since the list starts with it.
// The second names corvo.old's, since a ".old" boot file with both directories puts it first.
TEST_F(AlternativesTest, NothingFoundNamesTheFirstAlternative) {
    file("/dev/console", "");
    dir("/packages");
    Outcome out = boot();
    EXPECT_EQ(out.status, 40);
    EXPECT_EQ(out.console, "stagehand: Cannot find /packages/rootpak or any alternatives\n");

    dir("/cf/packages");
    dir("/corvo");
    fake.bootfile = "/boot/kernel.old/kernel";
    out = boot();
    EXPECT_EQ(out.status, 40);
    EXPECT_EQ(out.console, "stagehand: Cannot find /cf/packages/corvo.old or any alternatives\n");
}

}  // namespace
