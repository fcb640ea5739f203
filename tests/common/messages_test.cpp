#include "common/messages.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "store/queries.h"

namespace nimbrel {

extern const std::string_view kMessageCatalogue;

namespace {

using Json = nlohmann::json;

constexpr const char* kLanguages[] = {"zh-CN", "en", "pt", "es", "de", "fr"};

std::set<std::string> placeholders(const std::string& text) {
    static const std::regex kPlaceholder(R"(\{([A-Za-z]+)\})");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// Every message reads the same in each language's shape: all six texts, the same placeholders,
// never two placeholders side by side (the program could not tell where one value ends), and
// a text the program writes in either form is known as that message again.
TEST(MessageCatalogue, EveryMessageHasSixTextsWithTheSamePlaceholdersAndIsRecognised) {
    const Json catalogue = Json::parse(kMessageCatalogue);
    ASSERT_GT(catalogue.size(), 50u);
    for (const auto& [code, texts] : catalogue.items()) {
        ASSERT_EQ(texts.size(), std::size(kLanguages)) << code;
        const auto names = placeholders(texts.at("en").get<std::string>());
        for (const char* language : kLanguages) {
            const std::string text = texts.at(language).get<std::string>();
            EXPECT_EQ(placeholders(text), names) << code << " " << language;
            EXPECT_EQ(text.find("}{"), std::string::npos) << code << " " << language;
        }
        for (const char* form : {"zh-CN", "en"}) {
            std::string written = texts.at(form).get<std::string>();
            for (const std::string& name : names) {
                written =
                    std::regex_replace(written, std::regex("\\{" + name + "\\}"), "v-" + name);
            }
            const Json described = describe_message(written);
            EXPECT_EQ(described.value("code", ""), code) << written;
            EXPECT_EQ(described.at("text"), written);
        }
    }
}

TEST(MessageCatalogue, RendersInTheChosenLanguageWithValuesAndReasonsInside) {
    const struct {
        std::string written, language, expected;
    } cases[] = {
        {item_not_found(999), "en", "Entry 999 does not exist"},
        {item_not_found(999), "zh-CN", "条目 999 不存在"},
        {item_not_found(999), "de", "Eintrag 999 existiert nicht"},
        {"图片 300×200", "fr", "Image 300×200"},
        {"a、b、c 等 5 个文件", "en", "a、b、c and more (5 files)"},
        // The reason inside is a message of its own, and is translated too.
        {"注册失败（可能被其它程序占用）：Hot key is already registered", "es",
         "No se pudo registrar el atajo (puede que otro programa lo use): El atajo ya está "
         "registrado"},
        {"参数类型错误：id 应为整数", "en", "Wrong argument type: id must be a whole number"},
        // A value may be empty.
        {"不支持的按键：", "en", "Unsupported key: "},
        // Values that hold the template's own words still split where the words really are.
        {"无法打开剪贴板：a：b", "en", "The clipboard could not be opened: a：b"},
        // Unknown texts (the system's own words) and unknown languages.
        {"Permission denied", "de", "Permission denied"},
        {item_not_found(7), "xx", "Entry 7 does not exist"},
        {"", "en", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_in(c.written, c.language), c.expected) << c.written;
    }
}

TEST(MessageCatalogue, DescribesCodeAndValuesBesideTheWrittenText) {
    const Json described = describe_message("无法打开剪贴板：Hot key is not registered");
    EXPECT_EQ(described.at("text"), "无法打开剪贴板：Hot key is not registered");
    EXPECT_EQ(described.at("code"), "clipboard_not_opened");
    EXPECT_EQ(described.at("params").at("detail").at("code"), "hotkey_not_registered");
    EXPECT_EQ(describe_message("just words"), (Json{{"text", "just words"}}));
    EXPECT_EQ(catalogue_text("tray_quit", "pt"), "Sair do Nimbrel");
    EXPECT_EQ(catalogue_text("no_such_code", "en"), "");
}

}  // namespace
}  // namespace nimbrel
