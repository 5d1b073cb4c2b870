// Memory-fault guard: runs a piece of code so that a memory access fault inside it (SIGSEGV
// or SIGBUS raised by the access itself) ends that code instead of the program.
//
// The guarded code is left with a non-local jump: it must not allocate, take locks or own
// objects with destructors, since none of that is undone. A fault outside any guard, or on
// another thread, keeps the behaviour it had before the guard was installed (the previous
// handler, or the default action). Guards nest.
#pragma once

#include <type_traits>

#include "wce/types.h"

// Runs body(context). Returns TRUE when it returned normally, FALSE when a memory access
// fault ended it.
WINBASEAPI BOOL WceGuardedCall(void (*body)(void* context), void* context);

// The same for a callable: true when body() returned, false after a fault inside it.
template <class F> bool WceGuarded(F&& body) {
    using Body = std::remove_reference_t<F>;
    return WceGuardedCall([](void* context) { (*static_cast<Body*>(context))(); },
                          const_cast<void*>(static_cast<const void*>(&body))) != FALSE;
}
