// The list of video modes a video output offers: the built-in default modes and
// the modes of the EDID in force, each a timing with flags saying where it
// came from.
//
//   CVidParamModeMgr<CLVidParamMode, LVideo_SignalType> modes;
//   modes.AddEntry(type, &validator);         // one filtered list per signal type
//   modes.AddMode(defaultMode);               // merged into an equal timing, else appended
//   modes.AddEdidModes(edid);                 // replaces the EDID part of the list
//   const CLVidParamMode* best = modes.GetPreferredMode(&type);
//
// The manager holds the master list by value and, per signal type, a validator
// (not owned) and a lazily built list of pointers to the master modes the
// validator accepts, with cached answers (preferred mode, largest width and
// height). Every pointer it hands out or caches points into the master list:
// a change that moves or removes master entries resets the filtered lists and
// the caches (AddMode when it appends, AddEdidModes, ResetValidatorList);
// ClearEdidMode leaves that to its caller. Not thread-safe: the owning output
// serialises calls.
#pragma once

#include <cstdint>

#include "CEdid.h"
#include "CMArray.h"
#include "CMArrayTryAdd.h"
#include "CMMap.h"
#include "CVidParamTiming.h"
#include "CVidParamTimingFunc.h"
#include "LApiTypes.h"
#include "VlnAssert.h"

template <class TTiming> class CVidParamMode
{
public:
    enum EFlag : uint32_t
    {
        eFlagDefault = 1u << 0,       // from the output's default table
        eFlagEdidPreferred = 1u << 1, // the first detailed timing of the EDID
        eFlagEstablished = 1u << 2,   // EDID established timing
        eFlagStandard = 1u << 3,      // EDID standard timing
        eFlagDetailed = 1u << 4,      // EDID detailed timing
        eFlagEdidMask = eFlagEstablished | eFlagStandard | eFlagDetailed,
        eFlagMask = 0x1Fu,
    };

    CVidParamMode() : m_uiFlags(0) {}
    CVidParamMode(const CVidParamMode& other) : m_uiFlags(other.m_uiFlags), m_oTiming(other.m_oTiming) {}
    virtual ~CVidParamMode() {}

    virtual CVidParamMode& operator=(const CVidParamMode& other)
    {
        if (this != &other)
        {
            m_uiFlags = other.m_uiFlags;
            m_oTiming = other.m_oTiming;
        }
        return *this;
    }
    // Takes the other mode's flags; the timing stays.
    virtual CVidParamMode& operator|=(const CVidParamMode& other)
    {
        m_uiFlags |= other.m_uiFlags & eFlagMask;
        return *this;
    }
    // Same default and preferred flags, both or neither EDID modes, equal timings.
    virtual bool operator==(const CVidParamMode& other) const
    {
        return (m_uiFlags & eFlagDefault) == (other.m_uiFlags & eFlagDefault) &&
               (m_uiFlags & eFlagEdidPreferred) == (other.m_uiFlags & eFlagEdidPreferred) &&
               IsEdidMode() == other.IsEdidMode() && !(m_oTiming != other.m_oTiming);
    }
    virtual bool operator!=(const CVidParamMode& other) const { return !(*this == other); }

    // A mode with an established, standard or detailed flag.
    int IsEdidMode() const { return (m_uiFlags & eFlagEdidMask) != 0 ? 1 : 0; }
    int HasFlag(uint32_t flag) const { return (m_uiFlags & flag) != 0 ? 1 : 0; }

    uint32_t m_uiFlags;
    TTiming m_oTiming;
};

class CLVidParamMode : public CVidParamMode<CLVidParamTiming>
{
public:
    CLVidParamMode() {}
    CLVidParamMode(const CLVidParamMode& other) : CVidParamMode<CLVidParamTiming>(other) {}
    ~CLVidParamMode() override {}
    CLVidParamMode& operator=(const CLVidParamMode& other)
    {
        CVidParamMode<CLVidParamTiming>::operator=(other);
        return *this;
    }
    using CVidParamMode<CLVidParamTiming>::operator=;
};

// Decides whether a mode belongs to a signal type's list.
template <class TMode> class CVidParamModeValidator
{
public:
    virtual ~CVidParamModeValidator() {}
    virtual int Validate(const TMode& mode) const = 0;
};

template <class TMode, class TKey> class CVidParamModeMgr
{
public:
    typedef CMArray<TMode*, TMode* const&> CModePtrArray;

    // What the manager keeps per signal type.
    struct SValidatorData
    {
        SValidatorData() : m_poValidator(nullptr), m_bBuilt(0), m_poPreferred(nullptr), m_uiMaxWidth(0), m_uiMaxHeight(0)
        {
            m_apoModes.SetSize(0, sc_iGrowBy);
        }
        CVidParamModeValidator<TMode>* m_poValidator;
        CModePtrArray m_apoModes;
        int m_bBuilt;
        TMode* m_poPreferred;
        uint32_t m_uiMaxWidth;
        uint32_t m_uiMaxHeight;
    };

    static constexpr int sc_iGrowBy = 25;

    CVidParamModeMgr() : m_eCurrentType(), m_bCurrentTypeSet(0), m_poPreferred(nullptr), m_uiMaxWidth(0), m_uiMaxHeight(0)
    {
        m_aoModes.SetSize(0, sc_iGrowBy);
    }
    virtual ~CVidParamModeMgr() {}

    // Entries: one per signal type, added once.
    int HasEntry(TKey type) const { return m_oEntries.PLookup(type) != nullptr ? 1 : 0; }
    void AddEntry(TKey type, CVidParamModeValidator<TMode>* validator)
    {
        SValidatorData& entry = m_oEntries[type];
        entry.m_poValidator = validator;
        ClearEntry(entry);
    }
    SValidatorData* GetEntry(TKey type)
    {
        typename CEntryMap::CMPair* pair = m_oEntries.PLookup(type);
        return pair != nullptr ? &pair->m_value : nullptr;
    }

    void SetCurrentSignalType(TKey type)
    {
        m_eCurrentType = type;
        m_bCurrentTypeSet = 1;
    }
    // Null while none was set.
    const TKey* GetCurrentSignalType() const { return m_bCurrentTypeSet ? &m_eCurrentType : nullptr; }

    int GetModeCount() const { return m_aoModes.GetCount(); }

    // Merges the mode's flags into the first master mode with an equal timing;
    // else appends a copy and resets every per-type list and every cache.
    void AddMode(const TMode& mode)
    {
        for (int i = 0; i < m_aoModes.GetCount(); ++i)
        {
            if (m_aoModes[i].m_oTiming == mode.m_oTiming)
            {
                m_aoModes[i] |= mode;
                return;
            }
        }
        // A mode the list could not take is missing from it (reported).
        if (!VLN_ASSERT(CMArray_TryAdd(m_aoModes, mode)))
            return;
        // The append may have moved the master storage.
        ClearWholeListCaches();
        ResetValidatorList();
    }

    // Removes the EDID part of the list: an EDID mode that is also a default
    // mode stays with its EDID flags cleared. The caller resets the lists.
    void ClearEdidMode()
    {
        for (int i = m_aoModes.GetCount() - 1; i >= 0; --i)
        {
            TMode& mode = m_aoModes[i];
            if (!mode.IsEdidMode())
                continue;
            if (mode.HasFlag(TMode::eFlagDefault))
                mode.m_uiFlags &= ~(TMode::eFlagEdidPreferred | TMode::eFlagEdidMask);
            else
                m_aoModes.RemoveAt(i, 1);
        }
    }

    void ClearWholeListCaches()
    {
        m_poPreferred = nullptr;
        m_uiMaxWidth = 0;
        m_uiMaxHeight = 0;
    }

    // Replaces the EDID part of the list with the EDID's detailed, established
    // (those with a VESA DMT row) and standard timings.
    void AddEdidModes(const CEdid& edid)
    {
        ClearEdidMode();
        ClearWholeListCaches();

        // The flags accumulate on one object per kind, so a merge adds no
        // other flags than those of its kind.
        TMode detailed;
        for (unsigned int n = 0; edid.GetDetailed(n, &detailed.m_oTiming); ++n)
        {
            if (n == 0)
                detailed.m_uiFlags |= TMode::eFlagEdidPreferred | TMode::eFlagDetailed;
            else
                detailed.m_uiFlags = (detailed.m_uiFlags | TMode::eFlagDetailed) & ~uint32_t(TMode::eFlagEdidPreferred);
            if (detailed.m_oTiming.GetVideoFamilyType() == CVidParamTiming::eVidParamType_Unclassified)
            {
                const CVidParamTiming::EVidParamType family =
                    CVidParamTimingFunc::FindVideoFamilyType(detailed.m_oTiming);
                if (family != CVidParamTiming::eVidParamType_None)
                    detailed.m_oTiming.SetVideoFamilyType(family);
            }
            AddMode(detailed);
        }

        TMode established;
        for (unsigned int n = 0; edid.GetEstablished(n, &established.m_oTiming, 1); ++n)
        {
            established.m_uiFlags |= TMode::eFlagEstablished;
            AddMode(established);
        }

        TMode standard;
        const int standardCount = edid.GetStandardCount();
        for (int n = 0; n < standardCount; ++n)
        {
            if (!edid.GetStandard(unsigned(n), &standard.m_oTiming, nullptr))
                continue;
            standard.m_uiFlags |= TMode::eFlagStandard;
            AddMode(standard);
        }

        ResetValidatorList();
    }

    void ResetValidatorList()
    {
        for (typename CEntryMap::CMPair* pair = m_oEntries.PGetFirstAssoc(); pair != nullptr;
             pair = m_oEntries.PGetNextAssoc(pair))
            ClearEntry(pair->m_value);
    }

    void UpdateValidatorList(SValidatorData& entry)
    {
        ClearEntry(entry);
        entry.m_bBuilt = 1;
        for (int i = 0; i < m_aoModes.GetCount(); ++i)
        {
            TMode* mode = &m_aoModes[i];
            // A list the growth was refused for is not kept in part: it is
            // built again at the next query.
            if ((entry.m_poValidator == nullptr || entry.m_poValidator->Validate(*mode)) &&
                !VLN_ASSERT(CMArray_TryAdd(entry.m_apoModes, mode)))
            {
                ClearEntry(entry);
                return;
            }
        }
    }

    // The index-th mode of the whole list (null type) or of the type's list;
    // null past the end or for a type without entry.
    TMode* GetMode(const TKey* type, unsigned int index)
    {
        SList list;
        if (!GetList(type, list))
            return nullptr;
        return index < list.Count() ? list.At(index) : nullptr;
    }

    // EDID preferred mode, else the largest detailed mode, else the largest
    // EDID mode, else 1024 x 768 at 60 Hz, else the first mode; cached until
    // the list changes. Null for an empty list or a type without entry.
    TMode* GetPreferredMode(const TKey* type)
    {
        SList list;
        if (!GetList(type, list))
            return nullptr;
        TMode*& cache = list.m_poEntry != nullptr ? list.m_poEntry->m_poPreferred : m_poPreferred;
        if (cache != nullptr)
            return cache;

        TMode* found = nullptr;
        for (unsigned int i = 0; i < list.Count() && found == nullptr; ++i)
        {
            TMode* mode = list.At(i);
            if (mode->HasFlag(TMode::eFlagEdidPreferred) && mode->IsEdidMode())
                found = mode;
        }
        if (found == nullptr)
            found = Largest(list, TMode::eFlagDetailed);
        if (found == nullptr)
            found = Largest(list, TMode::eFlagEdidMask);
        for (unsigned int i = 0; i < list.Count() && found == nullptr; ++i)
        {
            const TMode* mode = list.At(i);
            if (mode->m_oTiming.GetHorizontalActive() == 1024 && mode->m_oTiming.GetVerticalActive() == 768 &&
                mode->m_oTiming.GetVerticalRateInHz() == 60)
                found = list.At(i);
        }
        if (found == nullptr && list.Count() > 0)
            found = list.At(0);
        if (found != nullptr)
            cache = found;
        return found;
    }

    // Largest active width (height) among the EDID modes of the whole list
    // (null type) or of the type's list; 0 when there is none. Cached once found.
    uint32_t GetMaxWidth(const TKey* type) { return GetMaxSize(type, true); }
    uint32_t GetMaxHeight(const TKey* type) { return GetMaxSize(type, false); }

    CVidParamModeMgr(const CVidParamModeMgr&) = delete;
    CVidParamModeMgr& operator=(const CVidParamModeMgr&) = delete;

private:
    typedef CMMap<TKey, SValidatorData, TKey const&, SValidatorData const&> CEntryMap;

    // The list a query works on: the master list, or an entry's filtered list.
    struct SList
    {
        CMArray<TMode, TMode const&>* m_paoMaster = nullptr;
        SValidatorData* m_poEntry = nullptr;
        unsigned int Count() const
        {
            return unsigned(m_poEntry != nullptr ? m_poEntry->m_apoModes.GetCount() : m_paoMaster->GetCount());
        }
        TMode* At(unsigned int i) const
        {
            return m_poEntry != nullptr ? m_poEntry->m_apoModes[int(i)] : &(*m_paoMaster)[int(i)];
        }
    };

    static void ClearEntry(SValidatorData& entry)
    {
        entry.m_bBuilt = 0;
        entry.m_poPreferred = nullptr;
        entry.m_uiMaxWidth = 0;
        entry.m_uiMaxHeight = 0;
        entry.m_apoModes.RemoveAll();
    }

    // 0 for a type without entry; the entry's list is built first when stale.
    int GetList(const TKey* type, SList& list)
    {
        list.m_paoMaster = &m_aoModes;
        if (type == nullptr)
            return 1;
        list.m_poEntry = GetEntry(*type);
        if (list.m_poEntry == nullptr)
            return 0;
        if (!list.m_poEntry->m_bBuilt)
            UpdateValidatorList(*list.m_poEntry);
        return 1;
    }

    // By width, then height, then vertical rate; a later equal mode wins.
    static TMode* Largest(const SList& list, uint32_t flags)
    {
        TMode* best = nullptr;
        for (unsigned int i = 0; i < list.Count(); ++i)
        {
            TMode* mode = list.At(i);
            if (!mode->HasFlag(flags))
                continue;
            if (best == nullptr || !IsSmaller(mode->m_oTiming, best->m_oTiming))
                best = mode;
        }
        return best;
    }
    static bool IsSmaller(const CVidParamTiming& a, const CVidParamTiming& b)
    {
        if (a.GetHorizontalActive() != b.GetHorizontalActive())
            return a.GetHorizontalActive() < b.GetHorizontalActive();
        if (a.GetVerticalActive() != b.GetVerticalActive())
            return a.GetVerticalActive() < b.GetVerticalActive();
        return a.GetVerticalRateInHz() < b.GetVerticalRateInHz();
    }

    uint32_t GetMaxSize(const TKey* type, bool width)
    {
        SList list;
        if (!GetList(type, list))
            return 0;
        uint32_t& cache = list.m_poEntry != nullptr ? (width ? list.m_poEntry->m_uiMaxWidth : list.m_poEntry->m_uiMaxHeight)
                                                    : (width ? m_uiMaxWidth : m_uiMaxHeight);
        if (cache != 0)
            return cache;
        uint32_t largest = 0;
        for (unsigned int i = 0; i < list.Count(); ++i)
        {
            const TMode* mode = list.At(i);
            if (!mode->IsEdidMode())
                continue;
            const uint32_t size = width ? mode->m_oTiming.GetHorizontalActive() : mode->m_oTiming.GetVerticalActive();
            if (size > largest)
                largest = size;
        }
        cache = largest;
        return largest;
    }

    CEntryMap m_oEntries;
    TKey m_eCurrentType;
    int m_bCurrentTypeSet;
    CMArray<TMode, TMode const&> m_aoModes;
    TMode* m_poPreferred;
    uint32_t m_uiMaxWidth;
    uint32_t m_uiMaxHeight;
};
