#include "common/messages.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace nimbrel {

extern const std::string_view kMessageCatalogue;

namespace {

using Json = nlohmann::json;

// The forms the program writes its messages in, tried in this order.
constexpr std::array<std::string_view, 2> kWrittenForms = {"zh-CN", "en"};
constexpr std::string_view kFallbackLanguage = "en";
// Values that are themselves messages: the reason after "…：", the type an argument wants.
constexpr std::array<std::string_view, 2> kNestedValues = {"detail", "type"};

// A template cut at its placeholders: literal, name, literal, ..., literal.
struct Pieces {
    std::vector<std::string> literals;
    std::vector<std::string> names;
};

Pieces cut(std::string_view text) {
    Pieces pieces;
    std::string literal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            literal += text[i];
            continue;
        }
        pieces.literals.push_back(std::move(literal));
        literal.clear();
        pieces.names.emplace_back(text.substr(i + 1, close - i - 1));
        i = close;
    }
    pieces.literals.push_back(std::move(literal));
    return pieces;
}

const Json& catalogue() {
    static const Json parsed = Json::parse(kMessageCatalogue);
    return parsed;
}

// Whether `text` from `position` on reads as `pieces` from literal `index` on, filling in the
// values of the placeholders after it. No two placeholders are next to each other, so every
// value but the last ends where the literal after it is found; each takes the shortest
// stretch that lets the rest fit, which may be none (a key name left empty).
bool match(const Pieces& pieces, std::size_t index, std::string_view text, std::size_t position,
           std::vector<std::string_view>& values) {
    const std::string& literal = pieces.literals[index];
    if (text.compare(position, literal.size(), literal) != 0) return false;
    position += literal.size();
    if (index == pieces.names.size()) return position == text.size();
    const std::string& after = pieces.literals[index + 1];
    if (index + 1 == pieces.names.size()) {
        if (text.size() < position + after.size() || !text.ends_with(after)) return false;
        values[index] = text.substr(position, text.size() - after.size() - position);
        return true;
    }
    for (auto end = text.find(after, position); end != std::string_view::npos;
         end = text.find(after, end + 1)) {
        values[index] = text.substr(position, end - position);
        if (match(pieces, index + 1, text, end, values)) return true;
    }
    return false;
}

// Every written form of every message, cut once: a list of pictures asks for each row.
struct WrittenForm {
    std::string code;
    Pieces pieces;
};

const std::vector<WrittenForm>& written_forms() {
    static const std::vector<WrittenForm> forms = [] {
        std::vector<WrittenForm> cut_forms;
        for (const auto& [code, texts] : catalogue().items()) {
            for (const std::string_view form : kWrittenForms) {
                cut_forms.push_back(
                    {code, cut(texts.at(std::string(form)).get_ref<const std::string&>())});
            }
        }
        return cut_forms;
    }();
    return forms;
}

std::optional<Json> identify(std::string_view text) {
    for (const auto& [code, pieces] : written_forms()) {
        std::vector<std::string_view> values(pieces.names.size());
        if (!match(pieces, 0, text, 0, values)) continue;
        Json params = Json::object();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const bool nested =
                std::ranges::find(kNestedValues, pieces.names[i]) != kNestedValues.end();
            params[pieces.names[i]] =
                nested ? describe_message(values[i]) : Json(std::string(values[i]));
        }
        return Json{{"text", text}, {"code", code}, {"params", std::move(params)}};
    }
    return std::nullopt;
}

std::string render(const Json& described, std::string_view language) {
    const std::string& text = described.at("text").get_ref<const std::string&>();
    const auto code = described.find("code");
    if (code == described.end()) return text;
    std::string rendered = catalogue_text(code->get_ref<const std::string&>(), language);
    const Pieces pieces = cut(rendered);
    rendered = pieces.literals.front();
    const Json& params = described.at("params");
    for (std::size_t i = 0; i < pieces.names.size(); ++i) {
        const auto value = params.find(pieces.names[i]);
        if (value == params.end()) {
            rendered += "{" + pieces.names[i] + "}";
        } else {
            rendered += value->is_object() ? render(*value, language)
                                           : value->get_ref<const std::string&>();
        }
        rendered += pieces.literals[i + 1];
    }
    return rendered;
}

}  // namespace

Json describe_message(std::string_view text) {
    if (auto known = identify(text)) return std::move(*known);
    return Json{{"text", text}};
}

std::string message_json(std::string_view text) {
    return describe_message(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string message_in(std::string_view text, std::string_view language) {
    return render(describe_message(text), language);
}

std::string catalogue_text(std::string_view code, std::string_view language) {
    const auto entry = catalogue().find(std::string(code));
    if (entry == catalogue().end()) return {};
    auto text = entry->find(std::string(language));
    if (text == entry->end()) text = entry->find(std::string(kFallbackLanguage));
    return text->get<std::string>();
}

}  // namespace nimbrel
