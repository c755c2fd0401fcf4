// zov's one way to spread work over a few threads.
#pragma once

#include <cstddef>
#include <functional>

// Runs `work` on this thread and on up to `threads - 1` helpers at once, and
// returns when all are done (helpers are joined on every way out). Where no
// thread can be started, this one's run does it all, so `work` must take
// whatever is left (e.g. the next part, from a shared counter).
void run_on_threads(size_t threads, const std::function<void()>& work);
