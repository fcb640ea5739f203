// Changes the history and the settings as fast as it can until it is killed, and says on its
// standard output which changes the program acknowledged (saved), one line each:
//   text <content hash> | image <content hash> | pinned <number>
// Usage: nimbrel_crash_worker DATA_DIR SEED
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "settings/settings.h"
#include "store/classify.h"
#include "store/history_store.h"

namespace {

void announce(const std::string& line) {
    const std::string whole = line + "\n";
    // One write per line, unbuffered: a line is out once the change is saved.
    (void)!::write(STDOUT_FILENO, whole.data(), whole.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR SEED\n", argv[0]);
        return 2;
    }
    const std::string data_dir = argv[1];
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    auto store = nimbrel::open_store(data_dir);
    auto settings = nimbrel::load_settings(data_dir);
    if (!store || !settings) {
        std::fprintf(stderr, "%s\n", !store ? store.error().c_str() : settings.error().c_str());
        return 1;
    }
    std::mt19937 random(seed);
    for (std::int64_t step = 0;; ++step) {
        switch (random() % 5) {
            case 0: {
                const auto width = static_cast<std::uint32_t>(8 + random() % 300);
                const auto height = static_cast<std::uint32_t>(8 + random() % 300);
                std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
                for (auto& byte : pixels)
                    byte = static_cast<std::uint8_t>(random());
                if ((*store)->add_image(width, height, pixels)) {
                    announce("image " + nimbrel::hash_image(width, height, pixels));
                }
                break;
            }
            case 1: {
                const std::int64_t pinned = std::int64_t{seed} * 1'000'000 + step;
                if ((*settings)->update([pinned](nimbrel::Settings& s) { s.pinned_id = pinned; })) {
                    announce("pinned " + std::to_string(pinned));
                }
                break;
            }
            default: {
                const std::string text =
                    "entry " + std::to_string(seed) + "-" + std::to_string(step);
                if ((*store)->add_text(text, std::nullopt)) {
                    announce("text " + nimbrel::hash_content(text));
                }
                break;
            }
        }
    }
}
