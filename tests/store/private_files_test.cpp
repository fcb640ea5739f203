// The history may hold copied passwords: its folders and files are the user's alone, whatever
// the umask, also in a folder an older version made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "store/history_store.h"
#include "test_support.h"

namespace nimbrel {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class Umask {
  public:
    explicit Umask(mode_t mask) : before_(::umask(mask)) {}
    ~Umask() { ::umask(before_); }

  private:
    mode_t before_;
};

TEST(PrivateFiles, TheHistoryIsTheUsersAloneWhateverTheUmaskAndTheOlderFolder) {
    const Umask generous(022);
    testing::TempDir dir;
    testing::FakeClock clock;
    const std::filesystem::path data = dir / "data";
    // An older version's folder, open to everyone.
    std::filesystem::create_directories(data / "images");
    testing::write_text(data / "images" / "1.png", "old picture");
    testing::write_text(data / "settings.json", R"({"language":"de"})");
    for (const auto& path : {data, data / "images"})
        ::chmod(path.c_str(), 0755);
    for (const auto& path : {data / "images" / "1.png", data / "settings.json"}) {
        ::chmod(path.c_str(), 0644);
    }

    auto store = open_store(data, clock.function());
    ASSERT_TRUE(store) << store.error();
    auto settings = load_settings(data);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "images"), 0700u);
    EXPECT_EQ(mode_of(data / "images" / "1.png"), 0600u);
    EXPECT_EQ(mode_of(data / "settings.json"), 0600u);

    // Files written from now on start private.
    ASSERT_TRUE((*store)->add_text("a password", std::nullopt));
    const std::vector<std::uint8_t> pixels(2 * 2 * 4, 9);
    ASSERT_TRUE((*store)->add_image(2, 2, pixels));
    ASSERT_TRUE((*settings)->update([](Settings& s) { s.language = "fr"; }));
    for (const char* name : {"clipboard.json", "settings.json", "images/2.png", "images/2_t.png"}) {
        EXPECT_EQ(mode_of(data / name), 0600u) << name;
    }
}

TEST(PrivateFiles, NothingOutsideTheDataFolderIsChangedThroughALink) {
    testing::TempDir dir;
    testing::FakeClock clock;
    const std::filesystem::path data = dir / "data";
    const std::filesystem::path elsewhere = dir / "photos";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(elsewhere);
    testing::write_text(elsewhere / "1.png", "a holiday photo");
    testing::write_text(elsewhere / "history.json", "[]");
    testing::write_text(elsewhere / "settings.json", "{}");
    for (const auto& path : {elsewhere, elsewhere / "1.png", elsewhere / "history.json",
                             elsewhere / "settings.json"}) {
        ::chmod(path.c_str(), 0755);
    }
    std::filesystem::create_symlink(elsewhere / "history.json", data / "clipboard.json");
    std::filesystem::create_symlink(elsewhere / "settings.json", data / "settings.json");

    // The files' links are read, and replaced by the program's own files when it saves.
    auto settings = load_settings(data);
    ASSERT_TRUE(settings) << settings.error();
    ASSERT_TRUE((*settings)->update([](Settings& s) { s.language = "fr"; }));
    {
        auto store = open_store(data, clock.function());
        ASSERT_TRUE(store) << store.error();
        ASSERT_TRUE((*store)->add_text("kept inside", std::nullopt));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(data / "clipboard.json"));

    // A pictures' folder that leads out is refused with words that say what to do; once it
    // stopped start-up only after deleting every "<digits>.png" there.
    std::filesystem::remove_all(data / "images");
    std::filesystem::create_directory_symlink(elsewhere, data / "images");
    auto refused = open_store(data, clock.function());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("outside the data folder"), std::string::npos)
        << refused.error();

    EXPECT_EQ(testing::read_text(elsewhere / "1.png"), "a holiday photo");
    EXPECT_EQ(testing::read_text(elsewhere / "history.json"), "[]");
    EXPECT_EQ(testing::read_text(elsewhere / "settings.json"), "{}");
    for (const auto& path : {elsewhere, elsewhere / "1.png", elsewhere / "history.json",
                             elsewhere / "settings.json"}) {
        EXPECT_EQ(mode_of(path), 0755u) << path;
    }

    // A link that stays inside the data folder is the folder's own business.
    std::filesystem::remove(data / "images");
    std::filesystem::create_directories(data / "pictures");
    std::filesystem::create_directory_symlink("pictures", data / "images");
    EXPECT_TRUE(open_store(data, clock.function()));
}

}  // namespace
}  // namespace nimbrel
