#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace nimbrel {

void name_this_thread(std::string_view name) {
    // Linux takes at most 15 characters and refuses longer names outright.
    const std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace nimbrel
