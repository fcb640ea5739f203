/*
 * Reads typed values out of a command's JSON arguments and answers with the value or a message in
 * Chinese. The readers go through find, directly or by way of an optional reader, so an absent
 * name and a null count as the same thing. The required and fallback forms for strings and
 * integers build on the optional ones, which keeps each type check in one place. A value of
 * another type is an error even where a fallback exists.
 */
#include "commands/command_args.h"

#include <limits>

namespace nimbrel {

std::string missing_argument(std::string_view name) {
    return "缺少参数：" + std::string(name);
}

std::string wrong_argument_type(std::string_view name, std::string_view expected) {
    return "参数类型错误：" + std::string(name) + " 应为" + std::string(expected);
}

const nlohmann::json* CommandArgs::find(std::string_view name) const {
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return nullptr;
    // Points into object_, so it is good only as long as this CommandArgs lives.
    return &*found;
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_string(
    std::string_view name) const {
    const nlohmann::json* value = find(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return std::unexpected(wrong_argument_type(name, "字符串"));
    return value->get<std::string>();
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view name) const {
    const nlohmann::json* value = find(name);
    if (value == nullptr) return std::unexpected(missing_argument(name));
    // Nothing is converted: 0, 1 and "true" are refused too.
    if (!value->is_boolean()) return std::unexpected(wrong_argument_type(name, "布尔值"));
    return value->get<bool>();
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view name) const {
    auto value = optional_string(name);
    if (!value) return std::unexpected(value.error());
    // The outer value says the type was right, the inner one that something was there; an empty
    // string counts as there.
    if (!*value) return std::unexpected(missing_argument(name));
    return std::move(**value);
}

std::expected<std::string, std::string> CommandArgs::string_or(std::string_view name,
                                                               std::string_view fallback) const {
    auto value = optional_string(name);
    if (!value) return std::unexpected(value.error());
    return value->value_or(std::string(fallback));
}

std::expected<std::optional<std::int64_t>, std::string> CommandArgs::optional_integer(
    std::string_view name) const {
    const nlohmann::json* value = find(name);
    if (value == nullptr) return std::nullopt;
    // Whole numbers only, within the signed 64-bit range.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    // The parser stores whole numbers without a minus as unsigned, and is_number_integer is true
    // for those too, which is why the first test excludes them. So -5 returns above, 5 passes
    // here, and 9223372036854775808, one past the largest signed value, falls through to the
    // error.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    return std::unexpected(wrong_argument_type(name, "整数"));
}

std::expected<std::int64_t, std::string> CommandArgs::integer(std::string_view name) const {
    auto value = optional_integer(name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing_argument(name));
    return **value;
}

std::expected<std::int64_t, std::string> CommandArgs::integer_or(std::string_view name,
                                                                 std::int64_t fallback) const {
    auto value = optional_integer(name);
    if (!value) return std::unexpected(value.error());
    return value->value_or(fallback);
}

std::expected<std::vector<std::string>, std::string> CommandArgs::strings(
    std::string_view name) const {
    const nlohmann::json* value = find(name);
    if (value == nullptr) return std::unexpected(missing_argument(name));
    if (!value->is_array()) return std::unexpected(wrong_argument_type(name, "字符串数组"));
    std::vector<std::string> out;
    for (const nlohmann::json& element : *value) {
        // One element of another type, null included, refuses the whole list; an empty array gives
        // an empty vector.
        if (!element.is_string()) return std::unexpected(wrong_argument_type(name, "字符串数组"));
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace nimbrel
