// Where CPtrListCtrl starts its walk to an index: at the head, the tail or the current
// position, whichever is nearest; ties go to the head, then to the tail.
#pragma once

namespace mivora {

enum class WalkStart { Head, Tail, Current };

// index lies in 0..count-1; curPos is -1 when there is no current position.
inline WalkStart ChooseWalkStart(int index, int count, bool hasTail, int curPos) {
    const long long unlimited = 1LL << 40;
    long long fromHead = index;
    long long fromTail = hasTail ? static_cast<long long>(count) - index : unlimited;
    long long fromCurrent =
        curPos >= 0 ? (index > curPos ? index - curPos : curPos - index) : unlimited;
    if (fromHead <= fromTail && fromHead <= fromCurrent) return WalkStart::Head;
    if (fromTail <= fromCurrent) return WalkStart::Tail;
    return WalkStart::Current;
}

} // namespace mivora
