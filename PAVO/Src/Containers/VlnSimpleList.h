// The server's intrusive doubly linked list. The list object is the sentinel
// of a circular list: its next is the first entry, its previous the last; an
// empty list, and an entry in no list, point to themselves both ways. Entries
// are VlnListEntry subclasses allocated by the user; the list never allocates.
//
//   VlnSimpleList list;
//   list.PushBack(new (std::nothrow) MyEntry(...));   // caller checks null
//   VlnListEntry* first = list.PopFront();            // null when empty
//   list.DeleteAll();                                 // unlinks and deletes each
//
// Not thread-safe: every user guards its list with its own lock.
#pragma once

class VlnListEntry
{
public:
    VlnListEntry() : m_poNext(this), m_poPrev(this) {}
    virtual ~VlnListEntry() {}

    VlnListEntry* GetNext() const { return m_poNext; }
    VlnListEntry* GetPrev() const { return m_poPrev; }
    bool IsLinked() const { return m_poNext != this; }

    // Joins the neighbours and leaves the entry pointing to itself.
    void Unlink()
    {
        m_poPrev->m_poNext = m_poNext;
        m_poNext->m_poPrev = m_poPrev;
        m_poNext = this;
        m_poPrev = this;
    }

    VlnListEntry(const VlnListEntry&) = delete;
    VlnListEntry& operator=(const VlnListEntry&) = delete;

protected:
    // Links `entry` (in no list) just before this one.
    void LinkBefore(VlnListEntry* entry)
    {
        entry->m_poNext = this;
        entry->m_poPrev = m_poPrev;
        m_poPrev->m_poNext = entry;
        m_poPrev = entry;
    }

private:
    VlnListEntry* m_poNext;
    VlnListEntry* m_poPrev;
};

class VlnSimpleList : public VlnListEntry
{
public:
    bool IsEmpty() const { return GetNext() == this; }
    // The first entry, or null when the list is empty.
    VlnListEntry* First() const { return IsEmpty() ? nullptr : GetNext(); }
    // The sentinel: a walk from First() ends when it reaches End().
    const VlnListEntry* End() const { return this; }

    // Appends an entry that is in no list at the tail; a null entry is ignored.
    void PushBack(VlnListEntry* entry)
    {
        if (entry != nullptr)
            LinkBefore(entry);
    }

    // Unlinks and returns the first entry; null when the list is empty.
    VlnListEntry* PopFront()
    {
        VlnListEntry* first = First();
        if (first != nullptr)
            first->Unlink();
        return first;
    }

    // Unlinks every entry and deletes it through its virtual destructor.
    void DeleteAll()
    {
        while (VlnListEntry* entry = PopFront())
            delete entry;
    }
};
