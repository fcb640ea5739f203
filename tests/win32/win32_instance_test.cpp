// The first instance's message window and command pipe, against what another program on the
// desktop can send them.
#include "windows/win32_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide_text.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

class Win32InstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto claimed = WindowsInstance::claim(identifier);
        ASSERT_TRUE(claimed) << claimed.error();
        instance.emplace(std::move(*claimed));
        ASSERT_TRUE(instance->is_first());
        ASSERT_TRUE(
            instance->listen([this](std::vector<std::string> arguments, InstanceReply reply) {
                calls.push_back(arguments);
                reply({true, "answered " + std::to_string(arguments.size())});
            }));
    }

    // Runs the message loop of this thread (the instance's) until `done` or 30 s.
    template <typename Done>
    void pump_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    HWND message_window() const {
        return ::FindWindowExW(HWND_MESSAGE, nullptr, wide(identifier + "-siw").c_str(), nullptr);
    }

    const std::string identifier =
        "nimbrel-instance-test-" + std::to_string(::GetCurrentProcessId());
    std::optional<WindowsInstance> instance;
    std::vector<std::vector<std::string>> calls;
};

TEST_F(Win32InstanceTest, ItsWindowRunsNothingAnotherProgramSendsAndOnlyShowsOnCopyData) {
    const HWND window = message_window();
    ASSERT_NE(window, nullptr);
    // A posted message with a made-up pointer: nothing to run, and no fault.
    ::PostMessageW(window, WM_APP + 2, 0, static_cast<LPARAM>(0x41414141'41414141));
    std::atomic<bool> posted_work_ran = false;
    instance->post([&] { posted_work_ran = true; });
    pump_until([&] { return posted_work_ran.load(); });
    EXPECT_TRUE(posted_work_ran);

    // A command sent as a second start's data: it only asks for the window.
    const std::string clear = R"(["clear"])";
    COPYDATASTRUCT data{1, static_cast<DWORD>(clear.size()), const_cast<char*>(clear.data())};
    EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{}}));
}

TEST_F(Win32InstanceTest, ThePipeAnswersCommandLinesAndRefusesWhatIsTooLargeOrTooSlow) {
    // The pipe is made on a thread of its own a moment after listen(): asked until it is there.
    auto ask = [this](std::vector<std::string> arguments) {
        return std::async(std::launch::async, [this, arguments] {
            std::optional<InstanceAnswer> answer;
            for (int attempt = 0; attempt < 300 && !answer; ++attempt) {
                answer = ask_running_instance(identifier, arguments);
                if (!answer) std::this_thread::sleep_for(100ms);
            }
            return answer;
        });
    };
    auto answer = ask({"list", "--json"});
    pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; });
    const auto answered = answer.get();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->ok);
    EXPECT_EQ(answered->text, "answered 2");

    // A request beyond 64 KiB is not read whole, nor handed on.
    auto large = ask({std::string(100 << 10, 'x')});
    pump_until([&] { return large.wait_for(0s) == std::future_status::ready; });
    const auto refused = large.get();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->text, "the request could not be read");
    EXPECT_EQ(calls.size(), 1U);

    // Callers that connect and send nothing hold no slot for long: with every slot taken by
    // one, a command line still gets its answer once their time is up.
    const auto name = command_pipe_name(identifier);
    ASSERT_TRUE(name) << name.error();
    std::vector<UniqueHandle> idle;
    for (int i = 0; i < 8; ++i) {
        UniqueHandle caller;
        for (int attempt = 0; attempt < 100 && !caller.valid(); ++attempt) {
            caller.reset(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
            if (!caller.valid()) ::WaitNamedPipeW(name->c_str(), 100);
        }
        ASSERT_TRUE(caller.valid()) << i;
        idle.push_back(std::move(caller));
    }
    const auto late_asked = std::chrono::steady_clock::now();
    auto late = ask({"show"});
    pump_until([&] { return late.wait_for(0s) == std::future_status::ready; });
    const auto late_answer = late.get();
    ASSERT_TRUE(late_answer);
    EXPECT_EQ(late_answer->text, "answered 1");
    // It waited for a slot: the idle callers were let go after their 2 s, not before.
    EXPECT_GE(std::chrono::steady_clock::now() - late_asked, 1500ms);
}

// Another program that took the pipe's name first would leave the program without a command
// line, and hear what command lines send: the start says so instead.
TEST(Win32Instance, APipeNameTakenBeforeTheStartIsSaid) {
    const std::string identifier =
        "nimbrel-instance-squatted-" + std::to_string(::GetCurrentProcessId());
    const auto name = command_pipe_name(identifier);
    ASSERT_TRUE(name) << name.error();
    const UniqueHandle squatter(::CreateNamedPipeW(
        name->c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(squatter.valid());
    auto instance = WindowsInstance::claim(identifier);
    ASSERT_TRUE(instance) << instance.error();
    const auto listening = instance->listen([](std::vector<std::string>, InstanceReply) {});
    ASSERT_FALSE(listening);
    EXPECT_TRUE(listening.error().starts_with("the command pipe cannot be made: "))
        << listening.error();
}

}  // namespace
}  // namespace nimbrel::windows_desktop
