#pragma once
// Every thread the program starts runs on an alternate signal stack of its
// own, so that a stack overflow on it reaches the crash report too.
#include <functional>
#include <thread>
#include <utility>

#include "platform/CrashHandler.h"

template <class Function, class... Args>
std::thread StartGuardedThread(Function&& function, Args&&... args) {
    return std::thread(
        [](auto f, auto... a) {
            CCrashHandler::CThreadGuard guard;
            std::invoke(std::move(f), std::move(a)...);
        },
        std::forward<Function>(function), std::forward<Args>(args)...);
}
