// Reading the X clipboard from owners of every kind, on a private Xvfb. The owners run on
// their own threads and connections, like other programs; one case reads from several threads
// at once (this binary is also built under ThreadSanitizer).
// Before Xlib, whose macros (None, Bool, ...) would break it.
#include <gtest/gtest.h>

#include "linux/x11_selection_reader.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "x11/private_display.h"
#include "x11/selection_owner.h"

namespace nimbrel::linux_desktop {
namespace {

using Failure = X11SelectionReader::Failure;
using Mode = testing::SelectionOwner::Mode;
using namespace std::chrono_literals;

// An owner serving on a thread of its own until the object goes.
class OwnerThread {
  public:
    // The owner takes the clipboard while `owner_` is constructed, on the caller's thread, so
    // `owns()` already has its answer when the constructor returns. The delay is set on the new
    // thread before it begins to serve, so the first request is already answered late.
    OwnerThread(Mode mode, std::string text, std::size_t piece = 64 * 1024,
                std::chrono::milliseconds answer_delay = {})
        : owner_(mode, std::move(text), piece), thread_([this, answer_delay] {
              owner_.answer_late(answer_delay);
              owner_.serve(stop_);
          }) {}
    // The thread must end before `owner_` goes, because that closes the connection it serves on.
    // The flag is seen after a poll of at most 20 ms, or later if an answer is still being
    // delayed.
    ~OwnerThread() {
        stop_ = true;
        thread_.join();
    }
    bool owns() const { return owner_.owns(); }

  private:
    // The order matters: `thread_` comes last because its body uses the two members above it as
    // soon as it starts.
    std::atomic<bool> stop_{false};
    testing::SelectionOwner owner_;
    std::thread thread_;
};

// The letters repeat every 26 bytes (a, h, o, v, c, ...), and 65536 leaves 16 when divided by 26,
// so 64 KiB pieces put together in the wrong order do not match the text.
std::string sample_text(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

// Each test gets a reader of its own, so longer waits learned in one test do not carry over to the
// next.
class SelectionReader : public testing::OnPrivateDisplay {
  protected:
    void SetUp() override {
        OnPrivateDisplay::SetUp();
        // A skip in the base class only returns from its own SetUp, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        auto opened = X11SelectionReader::open("", 300ms);
        ASSERT_TRUE(opened) << opened.error();
        reader = std::move(*opened);
    }

    // Keeps three outcomes apart in one string: an error with its number, a refusal by the owner,
    // and the bytes, which may be empty.
    std::string utf8_text(std::size_t cap) {
        auto body = reader->fetch("UTF8_STRING", cap);
        if (!body) return "<failure " + std::to_string(static_cast<int>(body.error())) + ">";
        if (!*body) return "<refused>";
        return (*body)->bytes;
    }

    std::unique_ptr<X11SelectionReader> reader;
};

TEST_F(SelectionReader, ReadsTextsWholeAndInPiecesAndTheTargets) {
    // With pieces of 65536 bytes, the first two sizes go whole and 3 MiB goes as 48 pieces and an
    // empty one that ends it.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string text = sample_text(size);
        const OwnerThread owner(Mode::serve, text);
        ASSERT_TRUE(owner.owns());
        EXPECT_EQ(utf8_text(4 << 20), text);
        const auto targets = reader->fetch("TARGETS", 4096);
        ASSERT_TRUE(targets && *targets);
        EXPECT_EQ((*targets)->atoms, (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
        // A refusal is an answer: the result holds a value, but that value is empty.
        const auto refused = reader->fetch("image/png", 4096);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(*refused);
    }
}

TEST_F(SelectionReader, MoreThanTheCapIsRefusedWholeOrInPieces) {
    for (const std::size_t piece : {std::size_t{8} << 20, std::size_t{64} << 10}) {
        SCOPED_TRACE(piece);
        const OwnerThread owner(Mode::serve, sample_text(std::size_t{3} << 20), piece);
        EXPECT_EQ(reader->fetch("UTF8_STRING", 1 << 20), std::unexpected(Failure::too_large));
    }
    // This owner announces 1024 bytes, far below the cap, so only counting what arrives can stop
    // the read: the seventeenth piece of 64 KiB passes 1 MiB.
    const OwnerThread endless(Mode::incr_endless, "");
    EXPECT_EQ(reader->fetch("UTF8_STRING", 1 << 20), std::unexpected(Failure::too_large));
}

TEST_F(SelectionReader, SilentOwnersAreGivenUpAndANewOwnerEndsTheWait) {
    for (const Mode mode : {Mode::silent, Mode::targets_only, Mode::incr_stall}) {
        const OwnerThread owner(mode, sample_text(1 << 20));
        EXPECT_EQ(reader->fetch("UTF8_STRING", 4 << 20), std::unexpected(Failure::silent));
    }
    const OwnerThread silent(Mode::silent, "");
    const auto before = reader->owner_changes();
    ASSERT_TRUE(before);
    // Filled on the other thread but destroyed here, so the new owner outlives the thread that
    // made it.
    std::optional<OwnerThread> next;
    std::thread take_over([&next] {
        // Well inside the 300 ms limit, so the fetch is still waiting when the clipboard changes
        // hands.
        std::this_thread::sleep_for(50ms);
        next.emplace(Mode::serve, "next");
    });
    EXPECT_EQ(reader->fetch("UTF8_STRING", 4096), std::unexpected(Failure::replaced));
    take_over.join();
    EXPECT_EQ(reader->owner_changes(), *before + 1);
    EXPECT_EQ(utf8_text(4096), "next");
}

TEST_F(SelectionReader, ASlowOwnerGetsMoreTimeEachTimeUntilItIsRead) {
    // It answers 700 ms late; the silence limit here is 300 ms. Each give-up doubles the wait
    // for this owner (the pauses let it work off the requests given up).
    const OwnerThread slow(Mode::serve, "worth the wait", 64 * 1024, 700ms);
    EXPECT_EQ(reader->fetch("UTF8_STRING", 4096), std::unexpected(Failure::silent));  // 300 ms
    std::string read;
    // The second round is the first to wait longer than the 700 ms an answer takes; the other
    // rounds are slack for a busy machine.
    for (int attempt = 0; attempt < 4 && read != "worth the wait"; ++attempt) {
        std::this_thread::sleep_for(1s);
        read = utf8_text(4096);  // 600 ms, 1200 ms, 2400 ms, 2400 ms
    }
    EXPECT_EQ(read, "worth the wait");
    // Back at 300 ms this would fail, so a successful read must not reset the wait.
    EXPECT_EQ(utf8_text(4096), "worth the wait");  // still patient with it
}

TEST_F(SelectionReader, AWaitGrowsOnlyToItsBoundAndANewOwnerStartsAtTheLimit) {
    {
        const OwnerThread silent(Mode::silent, "");
        // These four take about 300, 600, 1200 and 2400 ms, which brings the wait to its bound
        // before the fifth is timed.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(reader->fetch("UTF8_STRING", 4096), std::unexpected(Failure::silent));
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(reader->fetch("UTF8_STRING", 4096), std::unexpected(Failure::silent));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4400ms);  // 8 x 300 ms, not 16 x
    }
    const OwnerThread next(Mode::silent, "");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->fetch("UTF8_STRING", 4096), std::unexpected(Failure::silent));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);  // the limit, not 2400 ms
}

TEST_F(SelectionReader, SleepsUntilTheNextChangeOfOwner) {
    // The count is taken before any owner appears, so a change that comes before the wait begins
    // still counts.
    const auto seen = reader->owner_changes();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(reader->wait_for_owner_change(*seen, 100ms));  // nothing happened
    std::optional<OwnerThread> owner;
    std::thread copy_later([&owner] {
        std::this_thread::sleep_for(50ms);
        owner.emplace(Mode::serve, "copied");
    });
    EXPECT_TRUE(reader->wait_for_owner_change(*seen, 60s));
    copy_later.join();
    EXPECT_TRUE(reader->wait_for_owner_change(*seen, 0ms));  // it already differs
    EXPECT_EQ(utf8_text(4096), "copied");
}

TEST_F(SelectionReader, ThreadsTakeTurns) {
    const std::string text = sample_text(300'000);
    const OwnerThread owner(Mode::serve, text, 32 * 1024);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // `t` is copied because the loop changes it while the threads run; the rest is shared and
        // outlives them through the joins below.
        readers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (t == 2) {
                    if (!reader->owner_changes()) ++wrong;
                } else if (utf8_text(1 << 20) != text) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace nimbrel::linux_desktop
