/*
 * Drives a page host without a real window or browser: requests go in through serve and receive,
 * and what the host sends back lands in a recorder that the tests read by position. Answers to
 * commands can arrive from another thread, so the recorder locks its list and waits for the
 * position asked for. Each test gets its own host and recorder, so positions count from zero, and
 * a message sent out of turn shifts every later check. Tests that need settings or pictures call
 * create_state first, and those that exchange messages call page_started before the first one.
 */
#include "windows/page_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "memory_world.h"
#include "shell/embedded_files.h"

// The page this test binary carries in place of the real one.
namespace nimbrel {
namespace {
const unsigned char kIndex[] = "<!doctype html><title>Nimbrel</title>";
const unsigned char kScript[] = "console.log('page');";
}  // namespace
// Each end pointer stops one byte before the array's end, leaving out the literal's terminating
// zero, so a served body equals the visible text exactly.
const EmbeddedFileEntry kEmbeddedFiles[] = {
    {"/index.html", kIndex, kIndex + sizeof(kIndex) - 1},
    {"/assets/app.js", kScript, kScript + sizeof(kScript) - 1},
};
// Written by hand, so it has to change together with the rows of the table above.
const std::size_t kEmbeddedFileCount = 2;
}  // namespace nimbrel

namespace nimbrel::windows_desktop {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// What the host handed to the window thread for the page, in order.
class Posted {
  public:
    void add(std::uint64_t page, std::string message) {
        const std::lock_guard lock(mutex_);
        // Parsing here lets the tests compare JSON values, so key order and spacing in the host's
        // text don't matter. Text that isn't valid JSON throws.
        messages_.emplace_back(page, json::parse(message));
        changed_.notify_all();
    }
    // The n-th message, waiting (a while) for it to arrive from a command's worker.
    std::pair<std::uint64_t, json> at(std::size_t index) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so a message that came earlier is returned at
        // once and no wake-up is lost.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return messages_.size() > index; });
        // On a timeout the caller gets a null value and the highest page number, so its comparison
        // fails instead of reading past the end.
        if (messages_.size() <= index) return {~0ULL, json()};
        // Returns a copy, since a later add may reallocate the vector once the lock is released.
        return messages_[index];
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::uint64_t, json>> messages_;
};

class PageHostTest : public ::testing::Test {
  protected:
    testing::MemoryWorld world;
    CommandInterface commands{world.app};
    Posted posted;
    int hides = 0;
    int drags = 0;
    // Declared last because it is built from the members above and its callbacks use them; it is
    // also destroyed first, while they still exist.
    PageHost host{
        world.app, commands,
        PageWindowOperations{.hide_window = [this] { ++hides; },
                             .start_drag = [this] { ++drags; },
                             .page_ready = {}},
        [this](std::uint64_t page, std::string message) { posted.add(page, std::move(message)); }};
};

TEST_F(PageHostTest, ServesThePageAndThePicturesWithTheirRefusals) {
    world.create_state();
    const auto images = world.store->images_dir();
    std::filesystem::create_directories(images);
    // The two files differ in content so that /img/12 and /thumb/12 can be told apart by their
    // bodies.
    testing::write_text(images / "12.png", "picture bytes");
    testing::write_text(images / "12_t.png", "thumb bytes");

    const Headers page_headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // The max-age is seven days: 7 * 86400 = 604800 seconds.
    const Headers picture_headers = {{"Content-Type", "image/png"},
                                     {"Cache-Control", "public, max-age=604800"},
                                     {"Access-Control-Allow-Origin", "http://app.localhost"}};
    // Refusals from the picture host keep the cross-origin header but carry no cache lifetime,
    // whereas those from the page host have no headers at all.
    const Headers refusal_headers = {{"Access-Control-Allow-Origin", "http://app.localhost"}};
    struct Case {
        std::string_view uri;
        int status;
        Headers headers;
        std::string body;
    };
    // Queries and fragments don't affect the lookup, paths with .. are refused on both hosts, and
    // the host name must match in full: app.localhost.example.org merely starts with the right
    // one.
    const std::vector<Case> cases = {
        {"http://app.localhost/", 200, page_headers, "<!doctype html><title>Nimbrel</title>"},
        {"http://app.localhost/index.html#top", 200, page_headers,
         "<!doctype html><title>Nimbrel</title>"},
        {"http://app.localhost/assets/app.js?v=2",
         200,
         {{"Content-Type", "text/javascript; charset=utf-8"}},
         "console.log('page');"},
        {"http://app.localhost/assets/missing.js", 404, {}, "not found"},
        {"http://app.localhost/../secret", 404, {}, "not found"},
        {"http://nbimg.localhost/img/12", 200, picture_headers, "picture bytes"},
        {"http://nbimg.localhost/thumb/12?size=1", 200, picture_headers, "thumb bytes"},
        {"http://nbimg.localhost/img/13", 404, refusal_headers, "not found"},
        {"http://nbimg.localhost/img/../../settings.json", 404, refusal_headers, "not found"},
        {"https://example.org/index.html", 404, {}, "not found"},
        {"http://app.localhost.example.org/index.html", 404, {}, "not found"},
    };
    for (const auto& expected : cases) {
        const PageResponse response = host.serve(expected.uri);
        EXPECT_EQ(response.status, expected.status) << expected.uri;
        EXPECT_EQ(response.headers, expected.headers) << expected.uri;
        EXPECT_EQ(response.body, expected.body) << expected.uri;
    }
}

TEST_F(PageHostTest, PicturesAreRefusedUntilTheHistoryIsOpen) {
    // create_state is not called in this test, so there is no store to look in, and the reply is
    // the same 404 as for a missing picture.
    const PageResponse response = host.serve("http://nbimg.localhost/img/1");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "not found");
}

TEST_F(PageHostTest, OnlyTheEmbeddedPageIsShown) {
    EXPECT_TRUE(PageHost::allows_navigation("http://app.localhost/index.html"));
    // The picture host is refused here even though serve answers it: its content can be loaded by
    // the page but not opened as the page.
    for (const std::string_view uri :
         {"https://example.org/", "http://app.localhost.evil/", "http://nbimg.localhost/img/1",
          "file:///C:/x.html", "about:blank"}) {
        EXPECT_FALSE(PageHost::allows_navigation(uri)) << uri;
    }
}

TEST_F(PageHostTest, CommandsAndWindowOperationsAreAnsweredByTheirNumber) {
    world.create_state();
    host.page_started();
    host.receive(R"({"id":7,"command":"get_settings","args":{}})");
    // Waiting for each answer before sending the next command keeps the positions fixed.
    auto [page, answer] = posted.at(0);
    EXPECT_TRUE(host.is_current(page));
    EXPECT_EQ(answer["id"], 7);
    EXPECT_TRUE(answer["ok"].is_object()) << answer;

    host.receive(R"({"id":8,"command":"no_such_command"})");
    // An error goes with its code and values beside the text, for the page's language.
    EXPECT_EQ(posted.at(1).second,
              json::parse(R"({"id":8,"error":{"text":"未知命令：no_such_command",
                  "code":"command_unknown","params":{"name":"no_such_command"}}})"));

    // These three are sent without waiting in between, so the checks below also require their
    // answers to come in the order sent.
    host.receive(R"({"id":9,"window":"hide"})");
    host.receive(R"({"id":10,"window":"drag"})");
    host.receive(R"({"id":11,"window":"maximize"})");
    EXPECT_EQ(posted.at(2).second, json::parse(R"({"id":9,"ok":null})"));
    EXPECT_EQ(posted.at(3).second, json::parse(R"({"id":10,"ok":null})"));
    EXPECT_EQ(posted.at(4).second, json::parse(R"({"id":11,"error":{"text":"未知操作：maximize",
                  "code":"operation_unknown","params":{"name":"maximize"}}})"));
    // Still one each after three requests: the unknown operation ran neither callback.
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(drags, 1);

    // Nothing the page sends can make the host do anything else.
    for (const std::string_view bad : {"not json", "[1,2]", R"({"command":"get_settings"})",
                                       R"({"id":"12","command":"get_settings"})", R"({"id":13})"}) {
        host.receive(bad);
    }
    // Five bad messages fill positions 5 to 9. Each is answered with id 0, even the last, whose id
    // 13 is a number but which names neither a command nor a window operation.
    for (std::size_t i = 5; i < 10; ++i) {
        EXPECT_EQ(posted.at(i).second, json::parse(R"({"id":0,"error":{"text":"命令格式错误",
                  "code":"command_malformed","params":{}}})"))
            << i;
    }
}

TEST_F(PageHostTest, EventsGoToThePageAndAnswersToTheDocumentThatAsked) {
    world.create_state();
    host.page_started();
    // The payload is JSON text placed in the message as a value, so "null" below arrives as a JSON
    // null and not as a string.
    host.emit("nimbrel:changed", R"({"kind":"link"})");
    host.emit("nimbrel:shown", "null");
    EXPECT_EQ(posted.at(0).second,
              json::parse(R"({"event":"nimbrel:changed","payload":{"kind":"link"}})"));
    EXPECT_EQ(posted.at(1).second, json::parse(R"({"event":"nimbrel:shown","payload":null})"));

    // A reload while a command runs: its answer is addressed to the old document.
    host.receive(R"({"id":1,"command":"get_settings","args":{}})");
    // The two events took positions 0 and 1, so the answer is at 2; its page number identifies the
    // document that sent the command.
    const std::uint64_t asked_by = posted.at(2).first;
    EXPECT_TRUE(host.is_current(asked_by));
    // Starting a page again makes the earlier number stale, which is how an answer meant for the
    // previous document can be recognised.
    host.page_started();
    EXPECT_FALSE(host.is_current(asked_by));
}

}  // namespace
}  // namespace nimbrel::windows_desktop
