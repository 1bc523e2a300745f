// A step that a worker thread posts to the event thread through Qt's event
// queue: handOff(step) marks the hand-over for the thread sanitizer.
//
// Qt's queue orders the two sides with its own locks, which the sanitizer does
// not see (Qt is not built with it), so everything the posting thread wrote
// into the step would be reported as a race with the event thread reading it.
// Under the thread sanitizer the step is wrapped: each copy into its final
// place publishes what the posting thread wrote so far (__tsan_release on the
// copy's own address), and running it first takes that over (__tsan_acquire on
// the same address). In every other build handOff(step) is the step itself.
#pragma once

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TAMSEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMSEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef TAMSEL_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace tamsel::mining {

#ifdef TAMSEL_THREAD_SANITIZER

template <typename Step>
class HandedOffStep {
public:
    explicit HandedOffStep(Step step) : _step(std::move(step)) { __tsan_release(this); }
    // Qt moves the step into the queued call it allocates; the last move is the
    // one whose address the event thread runs.
    HandedOffStep(HandedOffStep &&other) : _step(std::move(other._step)) { __tsan_release(this); }
    HandedOffStep(const HandedOffStep &other) : _step(other._step) { __tsan_release(this); }
    HandedOffStep &operator=(const HandedOffStep &) = delete;
    HandedOffStep &operator=(HandedOffStep &&) = delete;

    decltype(auto) operator()()
    {
        __tsan_acquire(this);
        return _step();
    }

private:
    Step _step;
};

template <typename Step>
HandedOffStep<Step> handOff(Step step)
{
    return HandedOffStep<Step>(std::move(step));
}

#else

template <typename Step>
Step handOff(Step step)
{
    return step;
}

#endif

} // namespace tamsel::mining
