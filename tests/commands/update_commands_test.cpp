// The update commands on the in-memory platform: downloads come from a file fixture through
// the process service, the program directory is a real one.
#include "commands/update_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "memory_world.h"
#include "update/leftovers.h"
#include "update/test_signing.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// MemoryWorld supplies the app, the state, the recorded process runs and starts, and the directory
// in which the constructor lays out a program directory. The leading :: is needed because plain
// testing means nimbrel::testing here.
class UpdateCommands : public ::testing::Test, public testing::MemoryWorld {
  protected:
    UpdateCommands() {
        create_state();
        fs::create_directories(bin());
        // This text marks the build in use: expect_installed looks for it under the old name, and
        // a refused download must leave it in place.
        testing::write_text(executable(), "the running build");
        options.publisher = public_key;
    }

    fs::path bin() const { return dir / "bin"; }
    fs::path executable() const { return bin() / "nimbrel"; }
    fs::path update_file() const { return bin() / kUpdateFileName; }

    // The answer's JSON text or its error message.
    static std::string outcome(const CommandResult& result) {
        // Both results become one string, so a single EXPECT_EQ can check either; a successful
        // update reads as "null".
        return result ? *result : result.error();
    }
    // The command as the page reaches it: the build's own publisher key.
    std::string call(std::string_view name, std::string_view args) {
        return outcome(commands.call(name, args));
    }
    // The command with the test's publisher key.
    std::string run(CommandResult (*command)(CommandContext&, const CommandArgs&,
                                             const InstallOptions&),
                    nlohmann::json args) {
        // Calling the function directly skips the command table and lets options carry the key
        // that signs the test builds.
        CommandContext context{app, state};
        return outcome(command(context, CommandArgs(std::move(args)), options));
    }

    // curl "downloads" the fixture: it copies it to the destination it was given.
    void serve(const std::string& bytes) {
        const fs::path fixture = dir / "published.bin";
        testing::write_text(fixture, bytes);
        system.on_run([fixture](const ProcessRequest& request) {
            // Any other program fails, the wget fallback included, so a build can only arrive
            // through curl.
            if (request.program != "curl") return 1;
            // Index 6 is the path after "-o" in the argument list that
            // UpdateFromInstallsTheDownload spells out; if that list changes, this index must
            // follow. Without overwrite_existing the copy would throw when the destination exists.
            fs::copy_file(fixture, request.arguments[6], fs::copy_options::overwrite_existing);
            return 0;
        });
    }

    void expect_installed(const std::string& build) {
        EXPECT_EQ(testing::read_text(executable()), build);
        EXPECT_EQ(testing::read_text(bin() / kOldExecutableName), "the running build");
        EXPECT_FALSE(fs::exists(update_file()));
        // ASSERT guards the index on the next line; on failure it leaves only this helper, not the
        // calling test.
        ASSERT_EQ(system.starts().size(), 1u);
        EXPECT_EQ(system.starts()[0], system.delayed_restart(executable()));
        EXPECT_EQ(exits, 1);
    }

    // Members are initialised in this order, so key must stay above public_key; both are ready
    // when the constructor body fills options.
    testing::PublisherKey key;
    const std::string public_key = key.public_hex();
    InstallOptions options;
    CommandInterface commands{app};
};

TEST_F(UpdateCommands, AreInTheCommandTable) {
    const auto names = CommandInterface::command_names();
    EXPECT_EQ(names.size(), 23u);
    // The order counts as well: the two update commands close the table.
    EXPECT_EQ(std::vector(names.end() - 2, names.end()),
              (std::vector<std::string_view>{"update_from", "install_update_b64"}));
    EXPECT_EQ(call("update_from", "{}"), "缺少参数：url");
    EXPECT_EQ(call("install_update_b64", R"({"data":3})"), "参数类型错误：data 应为字符串");
}

TEST_F(UpdateCommands, UpdateFromDownloadsOnlyOverHttps) {
    for (const auto* url :
         {"http://x.y/nimbrel", "HTTPS://x.y/nimbrel", "file:///etc/passwd", "ftp://x.y/nimbrel"}) {
        const std::string args = nlohmann::json{{"url", url}}.dump();
        EXPECT_EQ(call("update_from", args), "仅允许 https 下载地址") << url;
    }
    // A refused address must not start a process or leave a file.
    EXPECT_TRUE(system.runs().empty());
    EXPECT_FALSE(fs::exists(update_file()));
}

TEST_F(UpdateCommands, UpdateFromInstallsTheDownload) {
    const std::string build = testing::signed_build(key, 1'200'000);
    serve(build);
    EXPECT_EQ(run(update_from, {{"url", "https://x.y/nimbrel"}}), "null");
    ASSERT_EQ(system.runs().size(), 1u);
    EXPECT_EQ(system.runs()[0].arguments,
              (std::vector<std::string>{"-fsSL", "--retry", "2", "--connect-timeout", "15", "-o",
                                        update_file().string(), "https://x.y/nimbrel"}));
    expect_installed(build);
}

TEST_F(UpdateCommands, UpdateFromReportsTheFailedStep) {
    // An earlier attempt's file is removed before downloading again.
    testing::write_text(update_file(), "an earlier download");
    // Every program exits with 22, so the fallback fails as well and the message names both.
    system.on_run([](const ProcessRequest&) { return 22; });
    EXPECT_EQ(run(update_from, {{"url", "https://x.y/nimbrel"}}),
              "下载失败（curl 与 wget 均失败，请检查网络）");
    EXPECT_FALSE(fs::exists(update_file()));

    // A second PublisherKey signs this build while options still hold the fixture's key, so the
    // download succeeds and the signature check refuses it.
    serve(testing::signed_build(testing::PublisherKey(), 1'200'000));
    EXPECT_EQ(run(update_from, {{"url", "https://x.y/nimbrel"}}), kBadUpdateSignature);
    EXPECT_EQ(testing::read_text(executable()), "the running build");
    EXPECT_FALSE(fs::exists(update_file()));  // the refused download is gone at once

    system.fail_executable_path("No such file or directory");
    EXPECT_EQ(run(update_from, {{"url", "https://x.y/nimbrel"}}), "No such file or directory");
    // Starts and exits add up over the whole test, so these two lines cover all three failed
    // attempts.
    EXPECT_TRUE(system.starts().empty());
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateCommands, InstallFromBase64) {
    const std::string build = testing::signed_build(key, 1'000'000);
    EXPECT_EQ(run(install_update_b64, {{"data", testing::base64(build)}}), "null");
    expect_installed(build);
}

TEST_F(UpdateCommands, Base64FaultsWriteNothing) {
    EXPECT_EQ(call("install_update_b64", R"({"data":"<html>"})"),
              "更新数据解码失败：第 1 个字符 “<” 不是 base64 字符");
    // "TVo" is "MZ" without its padding; the full form is "TVo=", four characters.
    EXPECT_EQ(call("install_update_b64", R"({"data":"TVo"})"),
              "更新数据解码失败：填充错误：长度 3 不是 4 的倍数");
    EXPECT_FALSE(fs::exists(update_file()));

    // Decoded but not an installer: refused, and not left beside the program.
    EXPECT_EQ(run(install_update_b64, {{"data", testing::base64("MZ")}}),
              "下载内容过小（2 字节），不是有效的安装包");
    EXPECT_FALSE(fs::exists(update_file()));

    // The program directory cannot be written.
    fs::remove_all(bin());
    // With the directory present these two bytes were refused for their size; here the file error
    // comes first, so the size check must not run before the write.
    EXPECT_EQ(run(install_update_b64, {{"data", testing::base64("MZ")}}),
              "No such file or directory");
    EXPECT_TRUE(system.starts().empty());
}

TEST_F(UpdateCommands, StartUpRemovesLeftovers) {
    testing::write_text(bin() / kOldExecutableName, "old");
    testing::write_text(update_file(), "partial");
    testing::write_text(bin() / "other", "kept");

    system.fail_executable_path("No such file or directory");
    remove_update_leftovers(system);  // nothing known, nothing removed
    EXPECT_TRUE(fs::exists(bin() / kOldExecutableName));

    system.fail_executable_path("");
    remove_update_leftovers(system);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(bin()))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"nimbrel", "other"}));
    remove_update_leftovers(system);  // nothing left to remove
}

}  // namespace
}  // namespace nimbrel
