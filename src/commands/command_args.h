#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nimbrel {

// A command's arguments: the JSON object the page sent. Optional arguments may be absent or
// null; a required one missing, or any value of the wrong type, is an error of the command
// layer, reported before the command runs.
class CommandArgs {
  public:
    explicit CommandArgs(nlohmann::json object) : object_(std::move(object)) {}

    std::expected<std::string, std::string> string(std::string_view name) const;
    std::expected<std::string, std::string> string_or(std::string_view name,
                                                      std::string_view fallback) const;
    std::expected<std::int64_t, std::string> integer(std::string_view name) const;
    std::expected<std::int64_t, std::string> integer_or(std::string_view name,
                                                        std::int64_t fallback) const;
    std::expected<std::optional<std::int64_t>, std::string> optional_integer(
        std::string_view name) const;
    std::expected<std::optional<std::string>, std::string> optional_string(
        std::string_view name) const;
    std::expected<std::vector<std::string>, std::string> strings(std::string_view name) const;
    std::expected<bool, std::string> boolean(std::string_view name) const;

  private:
    // The value, or nothing when it is absent or null.
    const nlohmann::json* find(std::string_view name) const;

    nlohmann::json object_;
};

std::string missing_argument(std::string_view name);
std::string wrong_argument_type(std::string_view name, std::string_view expected);

}  // namespace nimbrel
