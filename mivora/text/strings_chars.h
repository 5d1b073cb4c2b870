// Character helpers shared by the string functions: one template body serves the A (byte)
// and W (UTF-16) twins.
#pragma once

#include <cstdint>

#include "mivora/mivora.h"

namespace mivora {

// The code a character has as a set element: bytes count as signed values.
inline intptr_t CharCode(CHAR c) {
    return static_cast<signed char>(c);
}
inline intptr_t CharCode(WCHAR c) {
    return c;
}

inline bool IsLetter(CHAR c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsLetter(WCHAR c) {
    return iswalpha(c) != 0;
}

// Identical, or both letters whose codes differ by exactly 32.
template <class C> bool SameLetter(C a, C b) {
    if (a == b) return true;
    const intptr_t gap = CharCode(a) - CharCode(b);
    return (gap == 32 || gap == -32) && IsLetter(a) && IsLetter(b);
}

template <class C> bool InSet(CPtrListCtrl* set, C c) {
    return set && set->FindFirst(reinterpret_cast<void*>(CharCode(c))) >= 0;
}

template <class C> int Length(const C* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// Length of s, but at most limit.
template <class C> int BoundedLength(const C* s, int limit) {
    int n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

} // namespace mivora
