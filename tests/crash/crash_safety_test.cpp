// The history and the settings survive the program being killed at any moment: a worker that
// saves changes as fast as it can, to a history at its size limit, is killed with SIGKILL
// again and again, and after every kill the files must parse, keep every change acknowledged
// before the kill, name only pictures that exist, and leave no leftovers behind. NIMBREL_KILLS sets
// the number of kills
// (`make soak` raises it); NIMBREL_KILL_SEED repeats a run.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "settings/settings.h"
#include "store/history_store.h"
#include "store/store_file.h"
#include "test_support.h"

extern char** environ;

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

unsigned long from_environment(const char* name, unsigned long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : otherwise;
}

// Starts the worker on `data_dir`, kills it after `delay` and answers the lines it finished.
std::vector<std::string> run_and_kill(const fs::path& data_dir, unsigned seed,
                                      std::chrono::microseconds delay) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = NIMBREL_CRASH_WORKER;
    const std::string dir = data_dir.string();
    const std::string seed_text = std::to_string(seed);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(dir.c_str()),
                    const_cast<char*>(seed_text.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    std::vector<std::string> lines;
    std::istringstream stream(said.substr(0, said.rfind('\n') + 1));  // whole lines only
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// A history just short of its limit, its oldest entries pictures: from the first kill on,
// every capture drops an old entry, and some of them take their pictures along.
void fill_to_the_limit(const fs::path& dir) {
    testing::FakeClock clock;
    clock.now = 1'000'000;
    auto store = open_store(dir, clock.function());
    ASSERT_TRUE(store) << store.error();
    for (std::size_t n = 0; n + 5 < kHistoryLimit; ++n) {
        clock.tick();
        if (n < 40) {
            const std::vector<std::uint8_t> pixels(8 * 8 * 4, static_cast<std::uint8_t>(n));
            ASSERT_TRUE((*store)->add_image(8, 8, pixels));
        } else {
            ASSERT_TRUE((*store)->add_text("old entry " + std::to_string(n), std::nullopt));
        }
    }
}

TEST(CrashSafety, KilledAtAnyMomentNothingAcknowledgedIsLost) {
    const testing::TempDir dir;
    fill_to_the_limit(dir.path());
    const unsigned long kills = from_environment("NIMBREL_KILLS", 150);
    const auto seed = static_cast<unsigned>(from_environment("NIMBREL_KILL_SEED", 20261215));
    std::mt19937 random(seed);
    std::size_t acknowledged = 0;
    std::chrono::microseconds alive{0};
    const std::set<std::string> may_stay = {
        "clipboard.json", "clipboard.json.tmp", "clipboard.ids",    "clipboard.ids.tmp",
        "images",         "settings.json",      "settings.json.tmp"};

    for (unsigned long kill = 1; kill <= kills; ++kill) {
        // Mostly early, while a save is likely under way; now and then after many saves.
        const std::chrono::microseconds delay(random() % 8 == 0 ? 20'000 + random() % 80'000
                                                                : 500 + random() % 15'000);
        const std::vector<std::string> lines =
            run_and_kill(dir.path(), seed + static_cast<unsigned>(kill), delay);
        SCOPED_TRACE("kill " + std::to_string(kill) + " of seed " + std::to_string(seed));
        acknowledged += lines.size();
        alive += delay;

        // The files parse as they are, before the program touches them again.
        if (fs::exists(dir / "clipboard.json")) {
            ASSERT_TRUE(parse_items(testing::read_text(dir / "clipboard.json")));
        }
        if (fs::exists(dir / "settings.json")) {
            ASSERT_TRUE(parse_settings(testing::read_text(dir / "settings.json")));
        }
        auto store = open_store(dir.path());
        ASSERT_TRUE(store) << store.error();
        auto settings = load_settings(dir.path());
        ASSERT_TRUE(settings) << settings.error();

        std::set<std::string> hashes;
        std::set<std::string> pictures;
        for (const ItemRecord& item : (*store)->records()) {
            hashes.insert(item.content_hash);
            for (const auto* name : {&item.image_file, &item.thumb_file}) {
                if (!*name) continue;
                pictures.insert(**name);
                ASSERT_TRUE(fs::is_regular_file(dir / "images" / **name)) << **name;
            }
        }
        std::optional<std::int64_t> last_pinned;
        for (const std::string& line : lines) {
            const std::size_t space = line.find(' ');
            const std::string what = line.substr(0, space);
            const std::string value = line.substr(space + 1);
            if (what == "pinned") {
                last_pinned = std::stoll(value);
            } else {
                ASSERT_TRUE(hashes.contains(value)) << "lost: " << line;
            }
        }
        if (last_pinned) {
            // The last acknowledged change, or one made after it before the kill.
            ASSERT_GE((*settings)->snapshot().pinned_id.value_or(-1), *last_pinned);
        }
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            ASSERT_TRUE(may_stay.contains(entry.path().filename().string()))
                << entry.path().filename();
        }
        // Pictures are tidied against a history that exists; before the first entry is saved
        // there is none.
        if (!fs::exists(dir / "clipboard.json")) continue;
        for (const auto& entry : fs::directory_iterator(dir / "images")) {
            ASSERT_TRUE(pictures.contains(entry.path().filename().string()))
                << "left over: " << entry.path().filename();
        }
    }
    const double seconds = std::chrono::duration<double>(alive).count();
    std::printf("%lu kills survived; %zu changes acknowledged, all kept; %.2f ms a change\n", kills,
                acknowledged,
                acknowledged > 0 ? 1000 * seconds / static_cast<double>(acknowledged) : 0.0);
}

}  // namespace
}  // namespace nimbrel
