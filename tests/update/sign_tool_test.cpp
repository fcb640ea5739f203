// tools/sign-release.sh and the installer agree on the signature trailer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_signing.h"
#include "test_support.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Inside single quotes the shell leaves spaces and its special characters alone. The path itself
// must not contain a single quote.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs the tool with its standard output going to `output`: its exit status.
int run_tool(const std::string& arguments, const fs::path& output = "/dev/null") {
    const fs::path tool = fs::path(NIMBREL_TEST_DATA) / ".." / ".." / "tools" / "sign-release.sh";
    const std::string command =
        quoted(tool) + " " + arguments + " >" + quoted(output) + " 2>/dev/null";
    // On POSIX this is a wait status rather than a bare exit code, so the tests only tell zero
    // from anything else.
    return std::system(command.c_str());
}

TEST(UpdateSigningTool, SignsBuildsTheInstallerAccepts) {
    const testing::TempDir dir;
    const fs::path key = dir / "publisher.pem";
    const fs::path build = dir / "nimbrel";
    const fs::path published = dir / "nimbrel.signed";
    const fs::path public_key = dir / "public.hex";

    ASSERT_EQ(run_tool("new-key " + quoted(key)), 0);
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(run_tool("new-key " + quoted(key)), 0);  // an existing key is never overwritten
    ASSERT_EQ(run_tool("public-key " + quoted(key), public_key), 0);
    std::string hex = testing::read_text(public_key);
    // An Ed25519 public key has 32 bytes, which makes 64 hex digits and a line break. The size is
    // asserted first because pop_back() needs a non-empty string.
    ASSERT_EQ(hex.size(), 65u);
    hex.pop_back();  // the line break

    const std::string program = testing::fake_program(1'000'000);
    testing::write_text(build, program);
    // "1.x" is not a version of numbers: the tool must refuse it and leave no output file behind.
    EXPECT_NE(run_tool("sign " + quoted(key) + " " + quoted(build) + " 1.x " + quoted(published)),
              0);
    EXPECT_FALSE(fs::exists(published));
    ASSERT_EQ(
        run_tool("sign " + quoted(key) + " " + quoted(build) + " 1.20.3 " + quoted(published)), 0);
    const std::string signed_build = testing::read_text(published);
    // Signing only appends: the program's own bytes stay unchanged at the front.
    EXPECT_EQ(signed_build.substr(0, program.size()), program);
    EXPECT_EQ(verify_publisher_signature(signed_build, hex), "1.20.3");
    // The same file checked against a newly made key must fail, which shows that the success above
    // depends on the right key.
    EXPECT_EQ(verify_publisher_signature(signed_build, testing::PublisherKey().public_hex()),
              std::unexpected(std::string(kBadUpdateSignature)));
    // A signed build is not signed twice.
    EXPECT_NE(
        run_tool("sign " + quoted(key) + " " + quoted(published) + " 2 " + quoted(dir / "twice")),
        0);
    EXPECT_FALSE(fs::exists(dir / "twice"));
}

}  // namespace
}  // namespace nimbrel
