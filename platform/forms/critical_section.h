// TCriticalSection: the form library's re-entrant lock. The thread that holds it may enter it
// again and must leave it as often; other threads wait. Any thread.
#pragma once

#include <mutex>

namespace nvr::forms {

class TCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    // BasicLockable, for std::lock_guard and std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace nvr::forms
