/*
 * Cuts the name to fit the kernel's limit, then sets it on the calling thread.
 */
#include "platform/posix/thread_name.h"

#include <cstring>
#include <pthread.h>

namespace posix {

void NameThisThread(const char* name)
{
    char kept[16] = {};
    // The final zero byte is never overwritten, so the copy stays terminated; pthread_setname_np
    // refuses longer names instead of cutting them.
    std::strncpy(kept, name, sizeof kept - 1);
    ::pthread_setname_np(::pthread_self(), kept);
}

}  // namespace posix
