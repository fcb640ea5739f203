#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace nimbrel::linux_desktop {

// Sets (or with nullopt removes) one variable of this process's environment for as long as it
// lives, then puts back what was there.
class ScopedEnvironmentValue {
  public:
    ScopedEnvironmentValue(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironmentValue() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
    ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

}  // namespace nimbrel::linux_desktop
