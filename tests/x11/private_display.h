#pragma once

// An Xvfb of a test suite's own, as $DISPLAY, for the X11 tests.
// Before Xlib, whose macros (None, Bool, ...) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace nimbrel::testing {

class PrivateDisplay {
  public:
    PrivateDisplay() {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return;
        const std::string fd = std::to_string(pipe_ends[1]);
        // -noreset: a server whose last client leaves starts over, refusing connections
        // meanwhile, and every test here ends with its last client gone.
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                              "320x200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        // Its output goes nowhere: a server holding the test's output open would keep
        // whoever reads it waiting.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&pid_, "Xvfb", &quiet, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&quiet);
        ::close(pipe_ends[1]);
        std::string number;
        char c;
        while (spawned == 0 && ::read(pipe_ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(pipe_ends[0]);
        if (spawned != 0 || number.empty()) return;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ready_ = true;
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = 0;
    bool ready_ = false;
};

// A test suite on an Xvfb of its own, started once for the suite; its tests are skipped where
// none can start. Programs' errors (a requestor's window gone) reach the process's handler,
// which lets them pass: the code under test catches its own before that.
class OnPrivateDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        XInitThreads();
        XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
        display_ = new PrivateDisplay();
    }
    static void TearDownTestSuite() {
        delete display_;
        display_ = nullptr;
    }
    void SetUp() override {
        if (!display_->ready()) GTEST_SKIP() << "no Xvfb";
    }

  private:
    static inline PrivateDisplay* display_ = nullptr;
};

}  // namespace nimbrel::testing
