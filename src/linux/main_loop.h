#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace nimbrel::linux_desktop {

// GTK is single-threaded: every GTK and GDK call runs on the thread of the default main
// context while its loop runs. Other threads hand their work over and wait for its result.
// While no loop owns the context GLib runs handed-over work at once on the calling thread;
// the program only starts other threads from inside the loop, so that never happens there.
template <typename Work>
auto run_on_main(Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    GMainContext* main = g_main_context_default();
    if (g_main_context_is_owner(main)) return work();
    struct Job {
        std::decay_t<Work> work;
        std::promise<Result> done;
    };
    auto* job = new Job{std::forward<Work>(work), {}};
    std::future<Result> answer = job->done.get_future();
    g_main_context_invoke(
        main,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Job> owned(static_cast<Job*>(data));
            if constexpr (std::is_void_v<Result>) {
                owned->work();
                owned->done.set_value();
            } else {
                owned->done.set_value(owned->work());
            }
            return G_SOURCE_REMOVE;
        },
        job);
    return answer.get();
}

}  // namespace nimbrel::linux_desktop
