// Mivora: the helper library for device programs. This header declares every export.
// Plain functions have C linkage; text functions come as A (ANSI code page bytes) and W
// (UTF-16) twins with the same behaviour. Buffers and lists a function fills for its caller
// belong to the caller.
#pragma once

#include "wce/windows.h"

#define MIVORA_API __attribute__((visibility("default")))

// ---- Containers: pointer list and pointer array ------------------------------------------

// Containers of untyped items: any pointer-sized value (a pointer, or a small integer stored
// as one). They never dereference or free their items. Indexes and counts are int. Both keep
// a current position (the last index reached) and a find state, so that a search begun by
// FindFirst is continued by FindNext; reads move the current position too, so an object
// reached from several threads needs its owner's lock.

// The interface shared by both containers; the order of the operations is the layout of the
// table of virtual operations. There is no virtual destructor: destroy a container through
// its own type.
class MIVORA_API CPtrCtrl {
public:
    CPtrCtrl() {}
    CPtrCtrl(const CPtrCtrl&) {}
    CPtrCtrl& operator=(const CPtrCtrl&) { return *this; }

    virtual int Set(int index, void* item) = 0;
    virtual int Add(void* item, int index) = 0;
    virtual void* GetAt(int index) = 0;
    virtual int FindFirst(void* item) = 0;
    virtual int FindNext(void* item) = 0;
    virtual int FindFirstCallBack(int (*match)(void* element, void* param), void* param) = 0;
    virtual int FindNextCallBack(int (*match)(void* element, void* param), void* param) = 0;
    virtual void* DeleteAt(int index, int howMany) = 0;
    virtual void DeleteAll() = 0;
    virtual void ClearAll() = 0;
    virtual int GetSize() = 0;
    virtual int GetCount() = 0;
    virtual bool IsEmpty() = 0;

protected:
    ~CPtrCtrl() = default;
};

// A node of CPtrListCtrl. The first node's prev is the list's head node.
struct tagLIST {
    void* data;
    tagLIST* next;
    tagLIST* prev;
};

// Doubly linked list. Every indexed access walks from the nearest of the head, the tail and
// the current position, so visiting the indexes in order costs one link step each.
class MIVORA_API CPtrListCtrl : public CPtrCtrl {
public:
    CPtrListCtrl();
    CPtrListCtrl(CPtrListCtrl& source);
    ~CPtrListCtrl();

    int Set(int index, void* item) override;
    // Inserts so that the item stands at index (an index outside 0..count appends); returns
    // that index, or -1 when no node could be allocated.
    int Add(void* item, int index) override;
    void* GetAt(int index) override;
    int FindFirst(void* item) override;
    int FindNext(void* item) override;
    int FindFirstCallBack(int (*match)(void* element, void* param), void* param) override;
    int FindNextCallBack(int (*match)(void* element, void* param), void* param) override;
    // Removes up to howMany elements from index on; returns the first removed item.
    void* DeleteAt(int index, int howMany) override;
    void DeleteAll() override;
    void ClearAll() override;
    int GetSize() override { return count; }
    int GetCount() override { return count; }
    bool IsEmpty() override { return count <= 0; }

    void* GetHead();
    void* GetTail();
    // Empties out, then appends the index of every matching element, ascending.
    void FindAll(void* item, CPtrListCtrl& out);
    void FindAllCallBack(CPtrListCtrl& out, int (*match)(void* element, void* param),
                         void* param);
    // Inserts all of source in order from index on; returns the number inserted.
    int Add(CPtrListCtrl* source, int index);
    // Replaces the content with that of source; returns the new count (0 for a null source,
    // which changes nothing).
    int Copy(CPtrListCtrl* source);
    CPtrListCtrl& operator=(CPtrListCtrl& source);
    CPtrListCtrl& operator+=(CPtrListCtrl& source);

protected:
    tagLIST head;
    tagLIST* tail;
    tagLIST* curNode;
    int curPos;
    int findFirst;
    int findLast;
    int count;

private:
    void SetCurPos(int index, tagLIST* node);
    void SetFindData(int first, int last);
    tagLIST* SearchToPos(int index);
    void* DeleteOne(int index);
    template <class Match> int ScanFirst(Match match);
    template <class Match> int ScanNext(Match match);
    template <class Match> void ScanAll(CPtrListCtrl& out, Match match);
};

// Growable array. The buffer has at least 1024 slots while it holds anything, doubles as
// soon as an insertion would fill half of it and halves when under a quarter is in use.
class MIVORA_API CPtrArrayCtrl : public CPtrCtrl {
public:
    CPtrArrayCtrl();
    CPtrArrayCtrl(CPtrArrayCtrl& source);
    ~CPtrArrayCtrl();

    int Set(int index, void* item) override;
    // As the list's; -1 when the buffer cannot grow.
    int Add(void* item, int index) override;
    void* GetAt(int index) override;
    int FindFirst(void* item) override;
    int FindNext(void* item) override;
    int FindFirstCallBack(int (*match)(void* element, void* param), void* param) override;
    int FindNextCallBack(int (*match)(void* element, void* param), void* param) override;
    // Removes up to howMany elements from index on; returns null.
    void* DeleteAt(int index, int howMany) override;
    void DeleteAll() override;
    void ClearAll() override;
    int GetSize() override { return count; }
    int GetCount() override { return count; }
    bool IsEmpty() override { return count <= 0; }

    void* GetHead();
    void* GetTail();
    void FindAll(void* item, CPtrArrayCtrl& out);
    void FindAllCallBack(CPtrArrayCtrl& out, int (*match)(void* element, void* param),
                         void* param);
    // Inserts all of source in order from index on; returns the index of the first inserted
    // element, -1 for a null or empty source (or when the buffer cannot grow).
    int Add(CPtrArrayCtrl* source, int index);
    int Copy(CPtrArrayCtrl* source);
    CPtrArrayCtrl& operator=(CPtrArrayCtrl& source);
    CPtrArrayCtrl& operator+=(CPtrArrayCtrl& source);
    int GetCapability() { return capability; }

protected:
    void** items;
    int capability;
    int curPos;
    int findFirst;
    int findLast;
    int count;

private:
    void SetCurPos(int index);
    void SetFindData(int first, int last);
    bool OnSizeChange(int newCount);
    template <class Match> int ScanFirst(Match match);
    template <class Match> int ScanNext(Match match);
    template <class Match> void ScanAll(CPtrArrayCtrl& out, Match match);
};

// A new container holding a copy of a followed by the elements of b.
inline CPtrListCtrl operator+(CPtrListCtrl& a, CPtrListCtrl& b) {
    CPtrListCtrl sum(a);
    sum += b;
    return sum;
}
inline CPtrArrayCtrl operator+(CPtrArrayCtrl& a, CPtrArrayCtrl& b) {
    CPtrArrayCtrl sum(a);
    sum += b;
    return sum;
}

// ---- Strings and memory ------------------------------------------------------------------

// ---- Formats and registry helpers --------------------------------------------------------

// ---- Paths and file names ----------------------------------------------------------------

// ---- Files and folders -------------------------------------------------------------------

// ---- Bitmaps and pixel buffers -----------------------------------------------------------

// ---- Drawing -----------------------------------------------------------------------------

// ---- Colour-space conversion -------------------------------------------------------------

// ---- Image composition and mixing --------------------------------------------------------

// ---- DirectShow --------------------------------------------------------------------------

// ---- System and windows ------------------------------------------------------------------

// ---- Network -----------------------------------------------------------------------------

// ---- Sorting and maths -------------------------------------------------------------------
