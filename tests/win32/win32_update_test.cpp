// Updates checked with Authenticode (Wine's WinVerifyTrust), on copies of a small program
// signed by tests/win32/make_signed_files.sh with a throwaway certificate authority, which the
// test adds to the prefix's trusted roots as a user would. Wine accepts a signature whose chain
// ends at a root it does not trust, and checks neither revocation nor expiry: those refusals
// are left to Windows itself.
#include <windows.h>

#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "test_support.h"
#include "update/install.h"
#include "update/publisher_check.h"
#include "update/publisher_signature.h"
#include "windows/win32_system.h"

namespace nimbrel::windows_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTestPublisher = "CN=Nimbrel Test Publisher, O=Nimbrel Tests";

void trust_root(const fs::path& certificate) {
    const std::string der = testing::read_text(certificate);
    HCERTSTORE roots =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    ASSERT_NE(roots, nullptr);
    EXPECT_TRUE(::CertAddEncodedCertificateToStore(
        roots, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    ::CertCloseStore(roots, 0);
}

class AuthenticodeUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        signed_files = system.executable_path().value().parent_path() / "authenticode";
        trust_root(signed_files / "authority.der");
        testing::write_text(executable, "the running program");
    }

    // Installs a copy of `candidate` as the downloaded update.
    std::expected<void, std::string> install(std::string_view candidate,
                                             std::string_view publisher = kTestPublisher,
                                             std::string_view running_version = "1.0.0") {
        fs::copy_file(signed_files / candidate, update, fs::copy_options::overwrite_existing);
        InstallOptions options;
        options.publisher = publisher;
        options.running_version = running_version;
        return install_update(platform, executable, update, options);
    }

    testing::TempDir dir;
    fs::path signed_files;
    const fs::path executable = dir / "nimbrel.exe";
    const fs::path update = dir / "nimbrel_update.tmp.exe";
    Win32SystemServices system;
    MemoryClipboard clipboard;
    MemoryDesktop desktop;
    int exits = 0;
    Platform platform{clipboard, desktop, desktop, system, nullptr, [this] { ++exits; }};
};

TEST_F(AuthenticodeUpdate, TheRightPublishersLaterBuildReplacesTheProgramAndStarts) {
    const auto installed = install("right.exe");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(testing::read_text(dir / "nimbrel_old.exe"), "the running program");
    EXPECT_EQ(testing::read_text(executable), testing::read_text(signed_files / "right.exe"));
    EXPECT_FALSE(fs::exists(update));
    EXPECT_EQ(exits, 1);
    // The new program runs: it leaves its mark beside itself.
    for (int i = 0; i < 200 && !fs::exists(dir / "started.txt"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(dir / "started.txt"));
}

TEST_F(AuthenticodeUpdate, EveryOtherFileIsRefusedAndNothingIsReplaced) {
    struct Case {
        std::string_view file;
        std::string_view publisher;
        std::string_view running_version;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"unsigned.exe", kTestPublisher, "1.0.0", std::string(kUnsignedUpdate)},
        {"tampered.exe", kTestPublisher, "1.0.0", std::string(kBadUpdateSignature) + "："},
        {"other.exe", kTestPublisher, "1.0.0",
         "更新文件的签名者“CN=Someone Else”不是本程序的发布者，已拒绝安装"},
        {"right.exe", "", "1.0.0", std::string(kNoUpdatePublisher)},
        {"right.exe", "CN=Nimbrel Test Publisher", "1.0.0",
         "更新文件的签名者“CN=Nimbrel Test Publisher, O=Nimbrel Tests”不是本程序的发布者"},
        // A genuine but older build cannot be passed off as an update.
        {"right.exe", kTestPublisher, "10.0", "更新文件的版本 9.9.0.0 不比当前版本 10.0 新"},
    };
    for (const auto& refused : cases) {
        const auto installed = install(refused.file, refused.publisher, refused.running_version);
        ASSERT_FALSE(installed) << refused.file;
        EXPECT_TRUE(installed.error().starts_with(refused.error_start))
            << refused.file << ": " << installed.error();
        EXPECT_EQ(testing::read_text(executable), "the running program") << refused.file;
        EXPECT_FALSE(fs::exists(dir / "nimbrel_old.exe")) << refused.file;
        EXPECT_TRUE(fs::exists(update)) << refused.file;
        EXPECT_EQ(exits, 0);
    }
}

}  // namespace
}  // namespace nimbrel::windows_desktop
