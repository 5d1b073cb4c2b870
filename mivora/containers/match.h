// The two ways the containers' searches match an element: by identity with an item, or by
// a caller's callback.
#pragma once

#include <cstdint>

namespace mivora {

struct SameItem {
    void* item;
    bool operator()(void* element) const { return element == item; }
};

struct CallbackMatch {
    int (*match)(void* element, void* param);
    void* param;
    bool operator()(void* element) const { return match(element, param) != 0; }
};

inline void* IndexAsItem(int index) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(index));
}

} // namespace mivora
