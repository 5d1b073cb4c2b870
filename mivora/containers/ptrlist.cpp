// CPtrListCtrl: a doubly linked list of untyped items with a cached current position.
#include <climits>
#include <new>

#include "mivora/containers/match.h"
#include "mivora/containers/walk.h"
#include "mivora/mivora.h"

using mivora::CallbackMatch;
using mivora::SameItem;

CPtrListCtrl::CPtrListCtrl()
    : head{nullptr, nullptr, nullptr}, tail(nullptr), curNode(nullptr), curPos(-1), findFirst(-1),
      findLast(-1), count(0) {}

CPtrListCtrl::CPtrListCtrl(CPtrListCtrl& source) : CPtrListCtrl() {
    Copy(&source);
}

CPtrListCtrl::~CPtrListCtrl() {
    DeleteAll();
    head = {nullptr, nullptr, nullptr};
}

void CPtrListCtrl::SetCurPos(int index, tagLIST* node) {
    curPos = index;
    curNode = node;
}

void CPtrListCtrl::SetFindData(int first, int last) {
    findFirst = first < -1 || first >= count ? -1 : first;
    findLast = last < -1 || last >= count ? -1 : last;
}

namespace {

// The walk to an index that is not the next one in order, on the list's fields; null for an
// index outside the list. Moves the current position to the node it finds.
[[gnu::noinline]] tagLIST* WalkFar(tagLIST& head, tagLIST* tail, tagLIST*& curNode, int& curPos,
                                   int count, int index) {
    if (index < 0 || index >= count) return nullptr;
    tagLIST* node;
    switch (mivora::ChooseWalkStart(index, count, tail != nullptr, curPos)) {
    case mivora::WalkStart::Head:
        node = head.next;
        for (int i = 0; i < index; ++i)
            node = node->next;
        break;
    case mivora::WalkStart::Tail:
        node = tail;
        for (int i = count - 1; i > index; --i)
            node = node->prev;
        break;
    default:
        node = curNode;
        for (int i = curPos; i < index; ++i)
            node = node->next;
        for (int i = curPos; i > index; --i)
            node = node->prev;
        break;
    }
    curPos = index;
    curNode = node;
    return node;
}

// The walk to an index, on the list's fields; the members call it directly rather than through
// their exported SearchToPos, so that it inlines. Moves the current position to the node. The
// step to the next index in order, when the current position is strictly nearest
// (2 <= index <= count - 2), is the straight path: a few loads and two stores, no frame.
inline tagLIST* Walk(tagLIST& head, tagLIST* tail, tagLIST*& curNode, int& curPos, int count,
                     int index) {
    if (index != curPos + 1 || index < 2 || index > count - 2) [[unlikely]]
        return WalkFar(head, tail, curNode, curPos, count, index);
    tagLIST* node = curNode->next;
    __builtin_prefetch(node->next); // the node an in-order walk reads next
    curPos = index;
    curNode = node;
    return node;
}

} // namespace

tagLIST* CPtrListCtrl::SearchToPos(int index) {
    return Walk(head, tail, curNode, curPos, count, index);
}

int CPtrListCtrl::Set(int index, void* item) {
    tagLIST* node = Walk(head, tail, curNode, curPos, count, index);
    if (!node) return -1;
    node->data = item;
    return index;
}

int CPtrListCtrl::Add(void* item, int index) {
    if (count == INT_MAX) return -1;
    if (index < 0 || index > count) index = count;
    tagLIST* before = &head;
    if (index == count && count > 0) {
        before = tail; // an append needs no walk to its predecessor
        SetCurPos(index - 1, tail);
    } else if (index > 0) {
        before = Walk(head, tail, curNode, curPos, count, index - 1);
    }
    tagLIST* node = new (std::nothrow) tagLIST;
    if (!node) return -1;
    node->data = item;
    node->prev = before;
    node->next = before->next;
    if (before->next) before->next->prev = node;
    before->next = node;
    SetCurPos(index, node);
    if (!tail) {
        tail = node;
    } else if (tail->next) {
        tail = tail->next;
    }
    ++count;
    return index;
}

void* CPtrListCtrl::GetAt(int index) {
    tagLIST* node = Walk(head, tail, curNode, curPos, count, index);
    return node ? node->data : nullptr;
}

void* CPtrListCtrl::DeleteOne(int index) {
    tagLIST* node = Walk(head, tail, curNode, curPos, count, index);
    void* item = nullptr;
    if (node) {
        node->prev->next = node->next;
        if (node->next) node->next->prev = node->prev;
        if (node->next) {
            SetCurPos(index, node->next);
        } else if (count > 1) {
            SetCurPos(index - 1, node->prev);
        } else {
            SetCurPos(-1, nullptr);
        }
        if (node == tail) tail = count > 1 ? node->prev : nullptr;
        item = node->data;
        delete node;
        --count;
    }
    SetFindData(findFirst, findLast);
    return item;
}

void* CPtrListCtrl::DeleteAt(int index, int howMany) {
    // A negative index removes nothing, however many attempts were asked for.
    if (index < 0) {
        SetFindData(findFirst, findLast);
        return nullptr;
    }
    void* first = nullptr;
    for (int attempt = 0; attempt < howMany && index < count; ++attempt) {
        void* item = DeleteOne(index);
        if (attempt == 0) first = item;
    }
    return first;
}

void CPtrListCtrl::DeleteAll() {
    while (tail && count > 0)
        DeleteAt(0, 1);
}

void CPtrListCtrl::ClearAll() {
    DeleteAll();
}

// The scans read every element through the virtual GetAt, so the current position follows
// them: it ends on the match, or on the last element examined.
template <class Match> int CPtrListCtrl::ScanFirst(Match match) {
    if (count <= 0) return -1;
    int from = curPos >= 0 && curPos < count ? curPos : 0;
    int k = from == 0 ? count - 1 : from - 1;
    for (int i = 0; i < count; ++i) {
        if (match(GetAt(k))) {
            SetFindData(k, k);
            return k;
        }
        if (++k == count) k = 0;
    }
    return -1;
}

template <class Match> int CPtrListCtrl::ScanNext(Match match) {
    if (count <= 0) return -1;
    if (findLast < -1 || findLast >= count) findLast = -1;
    if (findFirst < 0 || findFirst >= count) findFirst = 0;
    int k = findLast + 1 == count ? 0 : findLast + 1;
    int remaining = findFirst - k;
    if (findFirst < k) remaining += count;
    for (; remaining > 0; --remaining) {
        if (match(GetAt(k))) {
            SetFindData(findFirst, k);
            return k;
        }
        if (++k == count) k = 0;
    }
    return -1;
}

template <class Match> void CPtrListCtrl::ScanAll(CPtrListCtrl& out, Match match) {
    if (&out == this) {
        CPtrListCtrl found;
        ScanAll(found, match);
        Copy(&found);
        return;
    }
    out.DeleteAll();
    for (int k = 0; k < count; ++k) {
        if (match(GetAt(k))) out.Add(mivora::IndexAsItem(k), -1);
    }
}

int CPtrListCtrl::FindFirst(void* item) {
    return ScanFirst(SameItem{item});
}

int CPtrListCtrl::FindNext(void* item) {
    return ScanNext(SameItem{item});
}

int CPtrListCtrl::FindFirstCallBack(int (*match)(void*, void*), void* param) {
    return match ? ScanFirst(CallbackMatch{match, param}) : -1;
}

int CPtrListCtrl::FindNextCallBack(int (*match)(void*, void*), void* param) {
    return match ? ScanNext(CallbackMatch{match, param}) : -1;
}

void CPtrListCtrl::FindAll(void* item, CPtrListCtrl& out) {
    ScanAll(out, SameItem{item});
}

void CPtrListCtrl::FindAllCallBack(CPtrListCtrl& out, int (*match)(void*, void*), void* param) {
    if (match) ScanAll(out, CallbackMatch{match, param});
}

void* CPtrListCtrl::GetHead() {
    return head.next ? head.next->data : nullptr;
}

void* CPtrListCtrl::GetTail() {
    return tail ? tail->data : nullptr;
}

int CPtrListCtrl::Add(CPtrListCtrl* source, int index) {
    if (!source) return 0;
    CPtrListCtrl snapshot;
    if (source == this) {
        snapshot.Copy(this);
        source = &snapshot;
    }
    int inserted = 0;
    const int n = source->count;
    for (int k = 0; k < n; ++k) {
        // A failed insertion leaves the position where it was, so the run keeps its order.
        if (Add(source->GetAt(k), index) < 0) continue;
        ++inserted;
        if (index != -1 && index != INT_MAX) ++index;
    }
    return inserted;
}

int CPtrListCtrl::Copy(CPtrListCtrl* source) {
    if (!source) return 0;
    if (source == this) return count;
    DeleteAll();
    Add(source, -1);
    return count;
}

CPtrListCtrl& CPtrListCtrl::operator=(CPtrListCtrl& source) {
    Copy(&source);
    return *this;
}

CPtrListCtrl& CPtrListCtrl::operator+=(CPtrListCtrl& source) {
    Add(&source, -1);
    return *this;
}
