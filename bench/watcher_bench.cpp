// The cost of a watcher cycle that finds nothing new: with the clipboard's change counter
// the cycle can skip reading; without it, it reads, decodes and hashes everything again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "clipboard/watcher.h"
#include "memory/memory_clipboard.h"
#include "memory/memory_desktop.h"
#include "shell/main_window.h"

namespace nimbrel::bench {
namespace {

void BM_IdleWatcherCycle(benchmark::State& state) {
    const bool with_counter = state.range(0) != 0;
    const bool with_image = state.range(1) != 0;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("nimbrel-bench-watcher-" + std::to_string(::getpid()));
    auto store = std::move(*open_store(dir));
    MemoryClipboard clipboard(with_counter);
    MemoryDesktop desktop;
    WatcherMemory memory;
    MemoryClipboard::Content content;
    content.text = std::string(2000, 'x') + " text that stays on the clipboard";
    if (with_image) {
        content.image = RgbaImage{3840, 2160, std::vector<std::uint8_t>(3840 * 2160 * 4, 90)};
    }
    clipboard.put_from_other_program(std::move(content));
    ClipboardWatcher watcher(clipboard, memory, *store, tell_page(desktop));
    watcher.run_cycle();  // the first look captures; every later one finds nothing new
    for (auto _ : state)
        watcher.run_cycle();
    state.SetLabel(std::string(with_counter ? "change counter" : "no counter") +
                   (with_image ? ", 4K image + text" : ", text"));
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_IdleWatcherCycle)
    ->ArgNames({"counter", "image"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nimbrel::bench
