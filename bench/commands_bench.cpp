// list_items as the page calls it, through the command interface and its worker, against the
// store writing the same answer (texts cut to what a card shows) on the calling thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>

#include "bench/history_data.h"
#include "commands/command_interface.h"
#include "common/file_io.h"
#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "memory/memory_system.h"
#include "store/store_file.h"

namespace nimbrel::bench {
namespace {

// Each iteration measures the direct query first and the command second. The sums give the ratio,
// while only the command's time is handed to the benchmark as its manual time. Both sides work on
// the same store object, so the ratio shows what the command path adds.
void BM_ListItemsCommand(benchmark::State& state) {
    // The process id keeps two runs at the same time from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nimbrel-bench-commands-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "data");
    std::string text;
    serialise_items(make_history(everyday_history()), text);
    (void)write_whole_file(dir / "data" / "clipboard.json", text);

    // The history must be on disk before this call, since the store gets its entries from the
    // directory.
    auto store = std::move(*open_store(dir / "data"));
    auto settings = std::move(*load_settings(dir / "data"));
    WatcherMemory memory;
    MemoryClipboard clipboard;
    MemoryDesktop desktop;
    MemorySystem system(dir);
    Application app{Platform{clipboard, desktop, desktop, system, nullptr, [] {}}};
    AppState app_state(nullptr, *store, *settings, memory);
    // The state is attached before the command interface is built on the application. Locals are
    // destroyed in reverse order, so the interface goes first and the store it works on outlives
    // it.
    app.state = &app_state;
    CommandInterface commands(app, 1);

    using Clock = std::chrono::steady_clock;
    double subject = 0, reference = 0;
    std::size_t answer_bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            // The inner block ends the string's life before the clock is read, so the reference
            // time includes freeing it.
            const std::string answer = store->query_json("all", "", 500, TextLength::card);
            benchmark::DoNotOptimize(answer.data());
        }
        reference += std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        const CommandResult answer = commands.call("list_items", "{}");
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        subject += elapsed;
        state.SetIterationTime(elapsed);
        if (!answer) state.SkipWithError("list_items failed");
        answer_bytes = answer ? answer->size() : 0;
    }
    // Seconds summed over all iterations become mean milliseconds: 2 s over 100 iterations gives
    // 20.
    state.counters["ref_ms"] = reference * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = subject / reference;
    state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_ListItemsCommand)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel::bench
