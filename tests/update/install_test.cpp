// Installing an update: real files in a temporary program directory, the start request and
// the exit on the in-memory platform.
#include "update/install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "memory_world.h"
#include "test_signing.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Unlike the start of any update the cases build, so listing() can tell the two programs apart by
// content alone.
constexpr std::string_view kRunning = "the running build";

// How the program directory or the system misbehaves in a case.
enum class Twist {
    none,
    stale_old_executable,  // "nimbrel_old.exe" from an earlier update is still there
    old_name_blocked,      // ... and cannot be removed or replaced: a non-empty directory
    second_rename_fails,   // the update cannot take the executable's name
    rollback_fails_too,    // ... nor can the running build be moved back
    start_fails,           // the new executable cannot be started
    no_update_file,        // the download left nothing behind
    build_without_key,     // this build was made without a publisher key
};

// One row of the table: make the update's bytes, disturb the surroundings as `twist` says,
// install, then compare the error and the whole program directory.
struct InstallCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing; the keys are made
    // for each test and handed in.
    std::string (*update)(const testing::PublisherKey& key, const testing::PublisherKey& other);
    Twist twist;
    std::string error;                   // empty: the install succeeds
    // In the order listing() sorts them: "nimbrel=" comes before "nimbrel_old.exe=" because '=' is
    // less than '_'.
    std::vector<std::string> directory;  // afterwards: "name=content"
};

// GoogleTest finds this overload through the argument's namespace and prints a failing parameter
// by its name; without it the struct would be dumped as raw bytes.
void PrintTo(const InstallCase& c, std::ostream* out) {
    *out << c.name;
}

// Both returned by the injected rename and expected at the end of the message, which shows that
// the reason for the failure is carried through.
const std::string kDiskFull = "No space left on device";

// A refused update leaves the running build under its own name and the download where it was. A
// finished install leaves the new build under the executable's name and the old one beside it.
const InstallCase kCases[] = {
    {"a 1,000,000-byte signed build installs",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::none,
     "",
     {"nimbrel=update", "nimbrel_old.exe=running"}},
    {"an earlier update's old executable is replaced",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::stale_old_executable,
     "",
     {"nimbrel=update", "nimbrel_old.exe=running"}},
    {"999,999 bytes are too small",
     [](const auto& key, const auto&) { return testing::signed_build(key, 999'999); },
     Twist::none,
     "下载内容过小（999999 字节），不是有效的安装包",
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a ZIP archive is not an executable",
     [](const auto& key, const auto&) {
         // The signature is good and the size is well above the least one accepted, so just the
         // leading bytes can cause this refusal.
         return testing::signed_build(key, 2'000'000, "PK\x03\x04");
     },
     Twist::none,
     std::string(kNotAnExecutable),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"an unsigned build is refused",
     [](const auto&, const auto&) { return testing::fake_program(1'500'000); },
     Twist::none,
     std::string(kUnsignedUpdate),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"one flipped byte breaks the signature",
     [](const auto& key, const auto&) {
         std::string bytes = signed_build(key, 1'000'000);
         // Position 500,000 is in the middle of the program, clear of the header and of the
         // trailer. Size, version and marker therefore stay readable, and the signature alone no
         // longer fits.
         bytes[500'000] = static_cast<char>(bytes[500'000] ^ 0x01);
         return bytes;
     },
     Twist::none,
     std::string(kBadUpdateSignature),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"another publisher's build is refused",
     [](const auto&, const auto& other) { return testing::signed_build(other, 1'000'000); },
     Twist::none,
     std::string(kBadUpdateSignature),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a later version by number (1.10 after 1.2.0) installs",
     [](const auto& key, const auto&) {
         // Compared as text, "1.10" would come before "1.2.0"; compared by number, 10 is greater
         // than 2 and the build is later.
         return testing::signed_build(key, 1'000'000, kExecutableMagic, "1.10");
     },
     Twist::none,
     "",
     {"nimbrel=update", "nimbrel_old.exe=running"}},
    {"the running version again is refused",
     [](const auto& key, const auto&) {
         // Missing parts count as zero, so 1.2 equals the running 1.2.0 and is not later.
         return testing::signed_build(key, 1'000'000, kExecutableMagic, "1.2");
     },
     Twist::none,
     "更新文件的版本 1.2 不比当前版本 1.2.0 新，已拒绝安装",
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"an older build, signed in its day, is refused",
     [](const auto& key, const auto&) {
         // This build's signature is good. What stops it is the version, which is part of the
         // signed message.
         return testing::signed_build(key, 1'000'000, kExecutableMagic, "1.1.9");
     },
     Twist::none,
     "更新文件的版本 1.1.9 不比当前版本 1.2.0 新，已拒绝安装",
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a build signed without its version is refused",
     [](const auto& key, const auto&) {
         const std::string program = testing::fake_program(1'000'000);
         // The signature covers the program alone, and no version or length byte stands before it.
         // The error expected is the one for an unsigned build, not the one for a signature that
         // does not fit.
         return program + key.sign(program) + "NIMBSIG1";
     },
     Twist::none,
     std::string(kUnsignedUpdate),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a build without a publisher key installs nothing",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::build_without_key,
     std::string(kUpdatesDisabled),
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a missing update file",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::no_update_file,
     "No such file or directory",
     {"nimbrel=running"}},
    {"the running build cannot be moved aside",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::old_name_blocked,
     "无法替换正在运行的程序：Is a directory",
     {"nimbrel=running", "nimbrel_old.exe/", "nimbrel_old.exe/keep=blocker",
      "nimbrel_update.tmp.exe=update"}},
    {"a failed second rename puts the running build back",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::second_rename_fails,
     "更新文件替换失败：" + kDiskFull,
     {"nimbrel=running", "nimbrel_update.tmp.exe=update"}},
    {"a failed move back leaves the running build under the old name",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::rollback_fails_too,
     "更新文件替换失败：" + kDiskFull,
     {"nimbrel_old.exe=running", "nimbrel_update.tmp.exe=update"}},
    {"a failed start keeps the new build for the next start",
     [](const auto& key, const auto&) { return testing::signed_build(key, 1'000'000); },
     Twist::start_fails,
     "Permission denied",
     {"nimbrel=update", "nimbrel_old.exe=running"}},
};

// GoogleTest constructs the fixture anew for each row, so no case inherits the keys or the
// recorded starts of another.
class UpdateInstall : public ::testing::TestWithParam<InstallCase>, public testing::MemoryWorld {
  protected:
    fs::path bin() const { return dir / "bin"; }

    // Every entry of the program directory, files named by what they hold.
    std::vector<std::string> listing(std::string_view update) const {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(bin())) {
            const std::string name = fs::relative(entry.path(), bin()).string();
            if (entry.is_directory()) {
                entries.push_back(name + "/");
                continue;
            }
            // Contents of a million bytes are replaced by a word, which keeps a failed comparison
            // readable. Anything else appears as it is, including the text read_text() gives for a
            // file it could not read.
            const std::string content = testing::read_text(entry.path());
            entries.push_back(name + "=" +
                              (content == kRunning ? "running"
                               : content == update ? "update"
                                                   : content));
        }
        // The directory iterator promises no order, so the entries are sorted before they are
        // compared with the table.
        std::ranges::sort(entries);
        return entries;
    }

    // The installer is told the public half of `key`; `other_key` signs the build that must be
    // taken for a stranger's.
    testing::PublisherKey key, other_key;
};

TEST_P(UpdateInstall, ChecksThenReplaces) {
    const InstallCase& c = GetParam();
    SCOPED_TRACE(c.name);
    const fs::path executable = bin() / "nimbrel";
    const fs::path update_file = bin() / kUpdateFileName;
    fs::create_directories(bin());
    testing::write_text(executable, kRunning);
    // A freshly written file gets no execute permission and would not have this mode by itself.
    // The check at the end can therefore tell that the mode was carried over from the old
    // executable.
    fs::permissions(executable,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const std::string update = c.update(key, other_key);
    if (c.twist != Twist::no_update_file) testing::write_text(update_file, update);

    InstallOptions options;
    const std::string public_key = key.public_hex();
    options.publisher = public_key;
    options.running_version = "1.2.0";
    std::vector<std::pair<fs::path, fs::path>> renames;
    // Passes each rename on to the real one unless the case wants it to fail. The closure refers
    // to locals of this test, so it may be called only while the test runs.
    options.rename = [&](const fs::path& from, const fs::path& to) {
        renames.emplace_back(from, to);
        // The first twist goes by the source, so moving the update fails while the later move back
        // goes through. The second goes by count: rename 1 puts the running build aside, and from
        // rename 2 on all fail, the move back included.
        const bool fails = (c.twist == Twist::second_rename_fails && from == update_file) ||
                           (c.twist == Twist::rollback_fails_too && renames.size() >= 2);
        if (fails) return std::expected<void, std::string>(std::unexpected(kDiskFull));
        return rename_file(from, to);
    };
    // Twists without a case here are arranged elsewhere: the missing download above, the failing
    // renames in the hook.
    switch (c.twist) {
        case Twist::stale_old_executable:
            testing::write_text(bin() / kOldExecutableName, "an older build");
            break;
        case Twist::old_name_blocked:
            fs::create_directories(bin() / kOldExecutableName);
            // An empty directory could simply be removed; the file inside prevents that.
            testing::write_text(bin() / kOldExecutableName / "keep", "blocker");
            break;
        case Twist::start_fails:
            system.fail_start("Permission denied");
            break;
        case Twist::build_without_key:
            options.publisher = "";
            break;
        default:
            break;
    }

    const auto installed = install_update(app.platform, executable, update_file, options);

    if (c.error.empty()) {
        EXPECT_TRUE(installed) << installed.error();
    } else {
        // Reading error() is allowed only when there is no value, so the test stops here if the
        // install succeeded.
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_EQ(listing(update), c.directory);
    // A failed start counts as none: that case expects no recorded start and no exit, although the
    // new build already has the executable's name.
    const bool started = c.error.empty();
    // The assertion also guards the access to the first start below.
    ASSERT_EQ(system.starts().size(), started ? 1u : 0u);
    if (started) {
        // Delayed, so that the new build never meets this one still running.
        EXPECT_EQ(system.starts()[0], system.delayed_restart(executable));
        // The download had no execute permission; the new build has the old one's.
        EXPECT_EQ(fs::status(executable).permissions(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    // The running build is to exit only when its successor was started; after any failure it goes
    // on running.
    EXPECT_EQ(exits, started ? 1 : 0);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the cases are
// numbered; the readable name comes from SCOPED_TRACE and PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateInstall, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return "case" + std::to_string(tested.index); });

TEST(UpdateVersions, AreComparedNumberByNumber) {
    // Parts that are absent count as zero and leading zeros do not matter: "1.0.0" is not later
    // than "1", nor "01.2" than "1.2". The last candidate does not fit a 64-bit integer, so parts
    // cannot be compared by way of one.
    const struct {
        const char* candidate;
        const char* current;
        bool later;
    } cases[] = {
        {"1.10", "1.9", true},  {"2", "1.99.99", true},
        {"1.0.1", "1", true},   {"1.0.0", "1", false},
        {"1", "1.0.0", false},  {"01.2", "1.2", false},
        {"1.2", "1.10", false}, {"100000000000000000000000000001", "99999999999999999999", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_later_version(c.candidate, c.current), c.later)
            << c.candidate << " after " << c.current;
    }
}

TEST(UpdateInstallPaths, NeedsTheExecutablesDirectoryAndName) {
    testing::MemoryWorld world;
    const testing::PublisherKey key;
    const fs::path update_file = world.dir / kUpdateFileName;
    // A build that would pass the checks on its content, so that the paths alone are at fault in
    // both calls.
    testing::write_text(update_file, testing::signed_build(key, 1'000'000));
    InstallOptions options;
    const std::string public_key = key.public_hex();
    options.publisher = public_key;
    // A bare name has no parent path, so there is no directory to put the old build in.
    EXPECT_EQ(install_update(world.app.platform, "nimbrel", update_file, options).error(),
              "无法定位程序目录");
    // A path that ends in a separator has an empty file name, so there is nothing to replace.
    EXPECT_EQ(install_update(world.app.platform, world.dir / "bin/", update_file, options).error(),
              "无法定位程序文件名");
    EXPECT_TRUE(fs::exists(update_file));
    EXPECT_TRUE(world.system.starts().empty());
}

}  // namespace
}  // namespace nimbrel
