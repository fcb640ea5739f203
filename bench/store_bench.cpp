// The history store against plain references measured in the same run: each benchmark
// reports its own time and a `ratio` = its time / the reference's time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/history_data.h"
#include "common/file_io.h"
#include "store/history_store.h"
#include "store/store_file.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A directory holding one generated history, kept for the whole run.
struct Fixture {
    // Empty until the history has been generated, which is how fixture() knows whether there is
    // work left to do.
    std::filesystem::path dir;
    std::size_t file_bytes = 0;
    std::size_t text_bytes = 0;  // text_content of all entries
};

// Generates each of the two histories on first use and returns the same one afterwards. The array
// is static, so the reference stays valid between benchmarks. Callers share the directory, so a
// benchmark that writes must work on a copy, as BM_SaveStore does.
const Fixture& fixture(bool heavy) {
    static Fixture fixtures[2];
    Fixture& f = fixtures[heavy ? 1 : 0];
    if (f.dir.empty()) {
        f.dir = std::filesystem::temp_directory_path() /
                ("nimbrel-bench-" + std::string(heavy ? "heavy-" : "everyday-") +
                 std::to_string(::getpid()));
        std::filesystem::create_directories(f.dir);
        const auto items = make_history(heavy ? heavy_history() : everyday_history());
        std::string text;
        serialise_items(items, text);
        (void)write_whole_file(f.dir / "clipboard.json", text);
        // Taken from the serialised text, so later benchmarks know the size without asking the
        // file system.
        f.file_bytes = text.size();
        for (const auto& item : items)
            f.text_bytes += text_or_empty(item.text_content).size();
    }
    return f;
}

// Removes the scratch directories by the process id at the end of their names rather than from a
// list. With id 4321, nimbrel-bench-heavy-4321 matches, while nimbrel-bench-everyday-4321-save
// does not and is removed by its own benchmark. The dash before the id keeps process 321 from
// matching a name that ends in 4321.
struct RemoveFixtures {
    ~RemoveFixtures() {
        std::error_code ignored;
        // With an error code passed in, a directory that cannot be opened gives an empty loop
        // instead of an exception, which must not leave a destructor.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored)) {
            if (entry.path().filename().string().ends_with("-" + std::to_string(::getpid()))) {
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }
};

// The second number in statm is the count of resident pages, so it is multiplied by the page size:
// 25,000 pages of 4096 bytes are 102.4 MB. If the file cannot be opened or parsed, the answer is
// 0.
double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// mallinfo2 has size_t fields, unlike the int fields of mallinfo, which wrap on heaps beyond 2 GB.
double heap_in_use_mb() {
    return static_cast<double>(mallinfo2().uordblks) / 1e6;
}

// The reference for opening: a bare read of the file into a fresh buffer. Fresh means pages
// the process has never touched, as at start-up; these machines pay ~10 us for each.
std::size_t bare_read(const std::filesystem::path& path, std::size_t size) {
    void* buffer =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::size_t got = 0;
    // A read may deliver less than was asked for, so the loop goes on from where the last one
    // stopped. End of file and errors both end it, and the count returned is then below size.
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
    ::munmap(buffer, size);
    return got;
}

// Both arguments are totals in seconds over all iterations. With 1 s against 0.5 s over 100
// iterations, ref_ms is 5 and the ratio is 2. Dividing the totals gives slow iterations more
// weight than averaging one ratio per iteration would.
void report_ratio(benchmark::State& state, double subject, double reference) {
    state.counters["ref_ms"] = reference * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = subject / reference;
}

// Argument 0 opens the everyday history and 1 the heavy one. Only open_store itself is timed as
// the subject; the checks and memory figures come after the clock has been read.
void BM_OpenStore(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0) != 0);
    double subject = 0, reference = 0;
    double heap_mb = 0, rss_mb = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(bare_read(f.dir / "clipboard.json", f.file_bytes));
        reference += seconds_since(start);

        // Give freed memory back so that the store, too, starts on fresh pages.
        ::malloc_trim(0);
        // Taken after the bare read has unmapped its buffer and just before opening, so the
        // difference below covers what the open left allocated.
        const double heap_before = heap_in_use_mb();
        start = Clock::now();
        auto store = open_store(f.dir);
        const double elapsed = seconds_since(start);
        subject += elapsed;
        state.SetIterationTime(elapsed);
        // Both shapes have 1000 entries, so another count means that the file was not loaded in
        // full.
        if (!store || (*store)->records().size() != 1000) state.SkipWithError("open failed");
        // The store must still be alive here and at the resident figure below. It is destroyed at
        // the end of the iteration, outside the timed span, so the next one starts without it.
        heap_mb = heap_in_use_mb() - heap_before;
        if (store) {
            // Adds up the bytes of the three text fields, to be set beside store_heap_MB: the gap
            // between the two is what the store needs beyond the bare texts.
            std::size_t bytes = 0;
            for (const ItemRecord& item : (*store)->records()) {
                bytes += item.search_text.size() + text_or_empty(item.text_content).size() +
                         text_or_empty(item.html_content).size();
            }
            state.counters["texts_MB"] = static_cast<double>(bytes) / 1e6;
        }
        rss_mb = resident_mb();
    }
    report_ratio(state, subject, reference);
    state.counters["file_MB"] = static_cast<double>(f.file_bytes) / 1e6;
    state.counters["text_MB"] = static_cast<double>(f.text_bytes) / 1e6;
    state.counters["store_heap_MB"] = heap_mb;
    state.counters["rss_MB"] = rss_mb;
    // The rate is based on file bytes, so the everyday and heavy runs can be compared per byte.
    state.SetBytesProcessed(static_cast<std::int64_t>(f.file_bytes) * state.iterations());
}
BENCHMARK(BM_OpenStore)
    ->ArgName("heavy")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The reference for saving: the same number of bytes written, flushed and renamed.
void raw_replace(const std::filesystem::path& dir, const std::string& bytes) {
    // The temporary file lies in the target's directory because rename only works within one file
    // system. The raw names keep clipboard.json, which the store owns, untouched.
    const auto temporary = dir / "raw.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    // A write may accept only part of the bytes; the rest is offered again from the new offset.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), (dir / "raw.json").c_str());
}

// Saves into a private copy, so the fixture the other benchmarks open stays as generated. The raw
// write goes to the same directory, so both sides are measured on the same file system.
void BM_SaveStore(benchmark::State& state) {
    const Fixture& f = fixture(false);
    const auto dir = f.dir.parent_path() / (f.dir.filename().string() + "-save");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(f.dir / "clipboard.json", dir / "clipboard.json",
                               std::filesystem::copy_options::overwrite_existing);
    auto store = std::move(*open_store(dir));
    (void)store->save();  // warm: the serialisation buffer exists
    // The content does not matter for a plain write, only the number of bytes.
    const std::string same_size(f.file_bytes, 'x');
    double subject = 0, reference = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        raw_replace(dir, same_size);
        reference += seconds_since(start);

        start = Clock::now();
        if (!store->save()) state.SkipWithError("save failed");
        const double elapsed = seconds_since(start);
        subject += elapsed;
        state.SetIterationTime(elapsed);
    }
    report_ratio(state, subject, reference);
    state.SetBytesProcessed(static_cast<std::int64_t>(f.file_bytes) * state.iterations());
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_SaveStore)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference for listing: one memcpy of the answer's bytes into a fresh buffer, which is
// what the answer would cost if its entries needed no choosing and no escapes.
void BM_ListNewest500(benchmark::State& state) {
    auto store = std::move(*open_store(fixture(false).dir));
    // Asked once beforehand with the same arguments as the timed query, so the copy moves exactly
    // as many bytes as the answer has.
    const std::size_t total = store->query_json("all", "", 500).size();
    std::string source(total, 'x');
    double subject = 0, reference = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            // A plain new leaves the bytes uninitialised; make_unique would zero them first and
            // add a second pass to the reference.
            std::unique_ptr<char[]> copy(new char[total]);
            std::memcpy(copy.get(), source.data(), total);
            benchmark::DoNotOptimize(copy.get());
        }
        reference += seconds_since(start);

        start = Clock::now();
        {
            // The answer is freed inside the timed span, as the copy is above, so both sides pay
            // for allocation and release.
            const std::string answer = store->query_json("all", "", 500);
            benchmark::DoNotOptimize(answer.data());
        }
        const double elapsed = seconds_since(start);
        subject += elapsed;
        state.SetIterationTime(elapsed);
    }
    report_ratio(state, subject, reference);
    state.counters["answer_MB"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_ListNewest500)->UseManualTime()->Unit(benchmark::kMillisecond);

// The reference for searching: memmem over every entry's search text.
void BM_SearchAbsent(benchmark::State& state) {
    auto store = std::move(*open_store(fixture(true).dir));
    const std::string query = "zqxj absent query 20";  // 20 bytes, in no entry
    // The texts are copied out before timing starts, so the reference scans plain strings and does
    // not go through the store's records.
    std::vector<std::string> search_texts;
    std::size_t total = 0;
    for (const ItemRecord& item : store->records()) {
        search_texts.push_back(item.search_text);
        total += item.search_text.size();
    }
    double subject = 0, reference = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::size_t found = 0;
        for (const std::string& text : search_texts) {
            // An absent query makes memmem go through each text to its end; a match would stop it
            // early and shorten the reference.
            found += ::memmem(text.data(), text.size(), query.data(), query.size()) != nullptr;
        }
        benchmark::DoNotOptimize(found);
        reference += seconds_since(start);

        start = Clock::now();
        const std::string answer = store->query_json("all", query, 500);
        const double elapsed = seconds_since(start);
        // Compared after the clock has been read, so the check costs the subject nothing. A match
        // would also mean that the two sides no longer measure a full scan.
        if (answer != "[]") state.SkipWithError("the query should match nothing");
        subject += elapsed;
        state.SetIterationTime(elapsed);
    }
    report_ratio(state, subject, reference);
    state.counters["searched_MB"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_SearchAbsent)->UseManualTime()->Unit(benchmark::kMillisecond);

// Exists for its destructor, which runs when the process exits normally. That destructor finds
// directories by name and does not touch the static fixtures, so the order in which the two are
// destroyed does not matter.
const RemoveFixtures remove_fixtures_at_exit;

}  // namespace
}  // namespace nimbrel::bench
