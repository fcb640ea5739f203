// The cost of a watcher cycle that finds nothing new: with the clipboard's change counter
// the cycle can skip reading; without it, it reads, decodes and hashes everything again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// How long a text copied right after a picture at the pixel cap waits before it is listed,
// beside how long the picture takes to be stored (its files written): the text does not wait
// for the picture. The watcher runs as in the program, for the rest of this process.
void BM_TextCopiedBehindALargePicture(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    static const auto dir = std::filesystem::temp_directory_path() /
                            ("nimbrel-bench-lanes-" + std::to_string(::getpid()));
    static auto* store = open_store(dir)->release();
    static auto* clipboard = new MemoryClipboard();
    static auto* desktop = new MemoryDesktop();
    static auto* memory = new WatcherMemory();
    static const bool started = [] {
        std::thread([] {
            ClipboardWatcher(*clipboard, *memory, *store, tell_page(*desktop)).run_forever();
        }).detach();
        return true;
    }();
    (void)started;
    const auto listed = [](std::string_view marker) {
        return store->query_json("all", marker, 1).find(marker) != std::string::npos;
    };
    constexpr std::uint32_t kSide = 11585;  // just under 2^27 pixels
    double text_ms = 0;
    double picture_ms = 0;
    for (auto _ : state) {
        static std::uint32_t round = 0;
        ++round;
        // Noise compresses badly: the slowest picture of its size to encode.
        RgbaImage picture{kSide, kSide, std::vector<std::uint8_t>(std::size_t{kSide} * kSide * 4)};
        std::uint32_t seed = round * 2654435761U;
        for (std::uint8_t& byte : picture.pixels) {
            seed = seed * 1664525U + 1013904223U;
            byte = static_cast<std::uint8_t>(seed >> 24);
        }
        const std::string images_before = store->query_json("image", "", 1000);
        MemoryClipboard::Content copied_picture;
        copied_picture.image = std::move(picture);
        clipboard->put_from_other_program(std::move(copied_picture));
        // The text is copied once the picture is listed: copied earlier, it would replace the
        // picture before the watcher has read it.
        while (store->query_json("image", "", 1000) == images_before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = Clock::now();
        const std::string marker = "copied behind the picture " + std::to_string(round);
        MemoryClipboard::Content copied_text;
        copied_text.text = marker;
        clipboard->put_from_other_program(std::move(copied_text));
        bool text_seen = false;
        for (;;) {
            if (!text_seen && listed(marker)) {
                text_seen = true;
                text_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            const std::string images = store->query_json("image", "", 1000);
            if (images != images_before && images.find("\"thumbUrl\":null") == std::string::npos &&
                text_seen) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        picture_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(picture_ms / 1000);
    }
    state.counters["text_ms"] = text_ms;
    state.counters["picture_ms"] = picture_ms;
}
BENCHMARK(BM_TextCopiedBehindALargePicture)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel::bench
