/*
 * Names the calling thread through pthread, turning any error code into false.
 */
#include "base/thread_names.h"

#include <pthread.h>

namespace larkpin {

bool name_current_thread(const char* name) { return ::pthread_setname_np(::pthread_self(), name) == 0; }

}  // namespace larkpin
