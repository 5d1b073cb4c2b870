// CPtrArrayCtrl: a growable array of untyped items on the C heap.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mivora/containers/match.h"
#include "mivora/mivora.h"

using mivora::CallbackMatch;
using mivora::SameItem;

namespace {

// Keeps untyped pointers in one realloc'd buffer, with a current position and a pair of find
// indexes beside it. Insertions ask OnSizeChange for room before they move anything, and removals
// call it afterwards to shrink; a successful growth leaves the count below half the capacity.
// Access by index moves the current position, which decides where ScanFirst begins, and ScanNext
// continues from the find indexes that a match stored. The array owns the buffer but not what the
// pointers refer to.
constexpr long long kMinimumCapability = 1024;

// Between a quarter and half full the buffer stays as it is.
inline bool InSteadyBand(int newCount, int capability) {
    // With a capacity of 1024 this holds for counts 256 to 511. With capacity 0 it holds for none,
    // so the first insertion reaches OnSizeChange.
    return newCount >= capability / 4 && newCount < capability / 2;
}

} // namespace

CPtrArrayCtrl::CPtrArrayCtrl()
    : items(nullptr), capability(0), curPos(-1), findFirst(-1), findLast(-1), count(0) {}

CPtrArrayCtrl::CPtrArrayCtrl(CPtrArrayCtrl& source) : CPtrArrayCtrl() {
    Copy(&source);
}

CPtrArrayCtrl::~CPtrArrayCtrl() {
    DeleteAll();
}

void CPtrArrayCtrl::SetCurPos(int index) {
    curPos = index;
}

// An index outside the array becomes -1, meaning none. DeleteAt passes the stored values back in
// to drop those that the removal put out of range.
void CPtrArrayCtrl::SetFindData(int first, int last) {
    findFirst = first < -1 || first >= count ? -1 : first;
    findLast = last < -1 || last >= count ? -1 : last;
}

// Called before an insertion with the count the array will have, and after a removal with
// the count it has. Returns false when the buffer could not grow; a failed shrink keeps the
// larger buffer.
bool CPtrArrayCtrl::OnSizeChange(int newCount) {
    if (InSteadyBand(newCount, capability)) return true;
    const long long old = capability;
    long long wanted;
    // Growth doubles until the count is below half: from 1024, a count of 512 gives 2048 and a
    // count of 3000 gives 8192. The arithmetic is in long long because doubling could overflow an
    // int.
    if (newCount >= capability / 2) {
        wanted = old * 2 < kMinimumCapability ? kMinimumCapability : old * 2;
        while (newCount >= wanted / 2)
            wanted *= 2;
    } else {
        // Shrinking halves once per call and stops at the minimum, so a removal from 4096 that
        // leaves 1000 items gives 2048.
        wanted = old / 2 < kMinimumCapability ? kMinimumCapability : old / 2;
    }
    if (wanted == old) return true;
    if (wanted > INT_MAX || static_cast<unsigned long long>(wanted) > SIZE_MAX / sizeof(void*))
        return false;
    // The result goes to a separate pointer because a failed realloc leaves the old buffer valid
    // and still owned by items.
    void** resized = static_cast<void**>(std::realloc(items, wanted * sizeof(void*)));
    if (!resized) return wanted < old;
    items = resized;
    capability = static_cast<int>(wanted);
    return true;
}

int CPtrArrayCtrl::Set(int index, void* item) {
    if (index < 0 || index >= count) return -1;
    items[index] = item;
    SetCurPos(index);
    return index;
}

int CPtrArrayCtrl::Add(void* item, int index) {
    if (count == INT_MAX) return -1;
    // Room is made before anything moves, so a failed insertion leaves the array unchanged.
    if (!InSteadyBand(count + 1, capability) && !OnSizeChange(count + 1)) return -1;
    if (index < 0 || index > count) index = count;
    if (index < count) {
        std::memmove(items + index + 1, items + index, sizeof(void*) * (count - index));
    }
    items[index] = item;
    SetCurPos(index);
    ++count;
    return index;
}

void* CPtrArrayCtrl::GetAt(int index) {
    if (index < 0 || index >= count) return nullptr;
    SetCurPos(index);
    return items[index];
}

// The number removed is clipped to the end: with 5 items, index 3 and howMany 4 remove 2. The
// result is null even after a removal. The current position is not adjusted, so it can lie past
// the end until ScanFirst resets it.
void* CPtrArrayCtrl::DeleteAt(int index, int howMany) {
    if (index >= 0 && index < count && howMany > 0) {
        int removed = howMany < count - index ? howMany : count - index;
        std::memmove(items + index, items + index + removed,
                     sizeof(void*) * (count - index - removed));
        count -= removed;
        OnSizeChange(count);
    }
    SetFindData(findFirst, findLast);
    return nullptr;
}

void CPtrArrayCtrl::DeleteAll() {
    std::free(items);
    items = nullptr;
    count = 0;
    capability = 0;
    findFirst = findLast = -1;
    SetCurPos(-1);
}

void CPtrArrayCtrl::ClearAll() {
    DeleteAll();
}

// The scans read the buffer directly; the current position moves only to a match.
template <class Match> int CPtrArrayCtrl::ScanFirst(Match match) {
    if (count <= 0) return -1;
    if (curPos < 0 || curPos >= count) SetCurPos(0);
    // The scan begins one before the current position and wraps: with 5 items, position 0 gives
    // the order 4, 0, 1, 2, 3 and position 3 gives 2, 3, 4, 0, 1.
    const int start = curPos == 0 ? count - 1 : curPos - 1;
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? count : start;
        for (int k = from; k < to; ++k) {
            if (match(items[k])) {
                SetFindData(k, k);
                SetCurPos(k);
                return k;
            }
        }
    }
    return -1;
}

template <class Match> int CPtrArrayCtrl::ScanNext(Match match) {
    if (count <= 0) return -1;
    if (findLast < -1 || findLast >= count) findLast = -1;
    if (findFirst < 0 || findFirst >= count) findFirst = 0;
    int k = findLast + 1 == count ? 0 : findLast + 1;
    // This is the cyclic distance from k to findFirst, which is itself not visited again. With 5
    // items and both find indexes at 4, k is 0 and 4 elements remain. Without a stored match both
    // are 0, so nothing is scanned.
    int remaining = findFirst - k;
    if (findFirst < k) remaining += count;
    for (; remaining > 0; --remaining) {
        if (match(items[k])) {
            SetFindData(findFirst, k);
            SetCurPos(k);
            return k;
        }
        if (++k == count) k = 0;
    }
    return -1;
}

template <class Match> void CPtrArrayCtrl::ScanAll(CPtrArrayCtrl& out, Match match) {
    // Clearing out would destroy the elements still to be scanned, so the matches are collected in
    // a temporary first.
    if (&out == this) {
        CPtrArrayCtrl found;
        ScanAll(found, match);
        Copy(&found);
        return;
    }
    out.DeleteAll();
    for (int k = 0; k < count; ++k) {
        // Indexes are stored as pointer values, so a match at index 0 appears in out as a null
        // pointer.
        if (match(items[k])) out.Add(mivora::IndexAsItem(k), -1);
    }
}

int CPtrArrayCtrl::FindFirst(void* item) {
    return ScanFirst(SameItem{item});
}

int CPtrArrayCtrl::FindNext(void* item) {
    return ScanNext(SameItem{item});
}

int CPtrArrayCtrl::FindFirstCallBack(int (*match)(void*, void*), void* param) {
    return match ? ScanFirst(CallbackMatch{match, param}) : -1;
}

int CPtrArrayCtrl::FindNextCallBack(int (*match)(void*, void*), void* param) {
    return match ? ScanNext(CallbackMatch{match, param}) : -1;
}

void CPtrArrayCtrl::FindAll(void* item, CPtrArrayCtrl& out) {
    ScanAll(out, SameItem{item});
}

void CPtrArrayCtrl::FindAllCallBack(CPtrArrayCtrl& out, int (*match)(void*, void*), void* param) {
    // A null callback leaves out as it was, not emptied.
    if (match) ScanAll(out, CallbackMatch{match, param});
}

void* CPtrArrayCtrl::GetHead() {
    return CPtrArrayCtrl::GetAt(0);
}

void* CPtrArrayCtrl::GetTail() {
    return CPtrArrayCtrl::GetAt(count - 1);
}

int CPtrArrayCtrl::Add(CPtrArrayCtrl* source, int index) {
    if (!source || source->count <= 0) return -1;
    CPtrArrayCtrl snapshot;
    if (source == this) {
        // Inserting an array into itself works from a snapshot, since growing and shifting would
        // disturb the source. A count that differs means the snapshot could not be allocated.
        if (snapshot.Copy(this) != count) return -1;
        source = &snapshot;
    }
    const int n = source->count;
    if (n > INT_MAX - count || !OnSizeChange(count + n)) return -1;
    if (index < 0 || index > count) index = count;
    // Opens a gap of n slots in one move: inserting 2 items at index 1 of 3 shifts the last two
    // from slot 1 to slot 3.
    std::memmove(items + index + n, items + index, sizeof(void*) * (count - index));
    std::memcpy(items + index, source->items, sizeof(void*) * n);
    SetCurPos(index);
    count += n;
    return index;
}

// Null leaves the content alone and returns 0. Otherwise the old content is gone before the new
// buffer is requested, so a failed allocation leaves the array empty and returns 0.
int CPtrArrayCtrl::Copy(CPtrArrayCtrl* source) {
    if (!source) return 0;
    if (source == this) return count;
    DeleteAll();
    Add(source, -1);
    SetCurPos(0);
    return count;
}

CPtrArrayCtrl& CPtrArrayCtrl::operator=(CPtrArrayCtrl& source) {
    Copy(&source);
    return *this;
}

CPtrArrayCtrl& CPtrArrayCtrl::operator+=(CPtrArrayCtrl& source) {
    Add(&source, -1);
    return *this;
}
