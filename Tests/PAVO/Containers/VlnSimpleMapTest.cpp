// The server's containers: the red-black map, the flat map and the list.
#include "VlnFlatMap.h"
#include "VlnSimpleList.h"
#include "VlnSimpleMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace
{

typedef VlnSimpleMap<unsigned long, int> Map;
typedef Map::Pair Pair;

// Checks the red-black rules and the links below `node`; returns the black
// height, -1 on a violation (reported through gtest).
int CheckSubtree(const VlnSimpleTreeNode* node, const VlnSimpleTreeNode* parent, std::vector<unsigned long>& keys)
{
    // A missing child counts as one black level, so a black leaf returns 2 and a red leaf 1.
    if (node == nullptr)
        return 1;
    EXPECT_EQ(parent, node->Parent());
    if (!node->IsBlack())
    {
        EXPECT_TRUE(node->m_poLeft == nullptr || node->m_poLeft->IsBlack()) << "red node with a red child";
        EXPECT_TRUE(node->m_poRight == nullptr || node->m_poRight->IsBlack()) << "red node with a red child";
    }
    int left = CheckSubtree(node->m_poLeft, node, keys);
    // Pushed between the two subtrees, so the keys come out in tree order and the caller can
    // compare them with a sorted list.
    keys.push_back(static_cast<const Pair*>(node)->m_oKey);
    int right = CheckSubtree(node->m_poRight, node, keys);
    // A mismatch is reported here and the walk goes on with the left height, so one fault can also
    // show up at the ancestors.
    EXPECT_EQ(left, right) << "black heights differ";
    return left + (node->IsBlack() ? 1 : 0);
}

// The map holds exactly `expected`, in order, as a valid red-black tree.
void CheckMap(const Map& map, const std::map<unsigned long, Pair*>& expected)
{
    // A failed ASSERT leaves only this function, not the test that called it; callers that must
    // stop ask HasFailure().
    ASSERT_EQ(expected.size(), map.GetCount());
    std::vector<unsigned long> keys;
    Pair* root = map.Root();
    if (root != nullptr)
    {
        // The root is checked against its own Parent(), so the parent check in CheckSubtree says
        // something only from its children down.
        EXPECT_TRUE(root->IsBlack());
        CheckSubtree(root, root->Parent(), keys);
    }
    std::vector<unsigned long> want;
    for (const auto& entry : expected)
        want.push_back(entry.first);
    EXPECT_EQ(want, keys);
    if (expected.empty())
    {
        EXPECT_EQ(nullptr, map.First());
        EXPECT_EQ(nullptr, map.Last());
    }
    else
    {
        EXPECT_EQ(expected.begin()->second, map.First());
        EXPECT_EQ(expected.rbegin()->second, map.Last());
    }
}

} // namespace

TEST(VlnSimpleMap, RandomAssignAndRemoveKeepTheInvariantsAndTheOrder)
{
    Map map;
    std::map<unsigned long, Pair*> model;
    // The fixed seed gives the same sequence of steps in each run, so a failing step can be
    // reproduced.
    std::mt19937 random(44);
    for (int step = 0; step < 10000; ++step)
    {
        // With 512 keys over 10000 steps, both the assigns and the removals meet present and
        // absent keys.
        unsigned long key = random() % 512;
        if (random() % 2 == 0)
        {
            Pair* pair = new Pair(key, step);
            // Assign sets the caller's pointer to null when it takes the pair, so the address is
            // saved first for the model.
            Pair* kept = pair;
            bool inserted = map.Assign(pair);
            EXPECT_EQ(model.count(key) == 0, inserted);
            if (inserted)
            {
                EXPECT_EQ(nullptr, pair);
                model[key] = kept;
            }
            else
            {
                EXPECT_EQ(kept, pair);
                delete pair;
            }
        }
        else
        {
            // Removal goes by key: the probe is never in the tree, and the pair that leaves it is
            // the stored one with an equal key.
            Pair probe(key, 0);
            Pair* found = map.Find(key);
            // The count is asked first because model[key] on an absent key would add a null entry
            // to the model.
            EXPECT_EQ(model.count(key) != 0 ? model[key] : nullptr, found);
            map.RemoveFromTree(&probe);
            if (found != nullptr)
            {
                // The map only unlinks the pair; the test frees it, through the pointer fetched
                // before the removal.
                delete found;
                model.erase(key);
            }
        }
        // The full check walks the whole tree, so it runs at every 97th step; 9999 is no multiple
        // of 97 and is named to cover the final state.
        if (step % 97 == 0 || step == 9999)
        {
            SCOPED_TRACE(step);
            CheckMap(map, model);
            if (HasFailure())
                break;
        }
    }
    std::vector<unsigned long> walked;
    for (Pair* p = map.First(); p != nullptr; p = map.Next(p))
        walked.push_back(p->m_oKey);
    EXPECT_EQ(model.size(), walked.size());
    map.Empty([](Pair* p) { delete p; });
    CheckMap(map, {});
}

TEST(VlnSimpleMap, AssignOfAPresentKeyLeavesTheCallerOwningThePair)
{
    Map map;
    Pair* first = new Pair(7, 1);
    ASSERT_TRUE(map.Assign(first));
    Pair* second = new Pair(7, 2);
    Pair* kept = second;
    EXPECT_FALSE(map.Assign(second));
    EXPECT_EQ(kept, second);
    EXPECT_EQ(1u, map.GetCount());
    EXPECT_EQ(1, map.Find(7)->m_oValue);
    Pair* none = nullptr;
    EXPECT_FALSE(map.Assign(none));
    // InsertUnique refuses the duplicate too, so `second` still belongs to the test and is deleted
    // below.
    EXPECT_FALSE(map.InsertUnique(second));
    delete second;
    map.Empty([](Pair* p) { delete p; });
}

TEST(VlnSimpleMap, RemovingTheOnlyPairLeavesAnEmptyMap)
{
    Map map;
    Pair only(3, 0);
    Pair absent(4, 0);
    map.RemoveFromTree(&absent); // empty map: nothing
    ASSERT_TRUE(map.InsertUnique(&only));
    // The same removal on a non-empty map: no key matches, so the count stays 1.
    map.RemoveFromTree(&absent);
    EXPECT_EQ(1u, map.GetCount());
    map.RemoveFromTree(&only);
    EXPECT_EQ(nullptr, map.Root());
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(nullptr, map.Find(3));
    EXPECT_EQ(nullptr, map.First());
}

TEST(VlnSimpleMap, EmptyingVisitsChildrenBeforeTheirNode)
{
    Map map;
    for (unsigned long key : {50ul, 20ul, 80ul, 10ul, 30ul, 70ul, 90ul, 60ul})
        ASSERT_TRUE(map.InsertUnique(new Pair(key, 0)));
    std::vector<Pair*> visited;
    // Children first means that a callback may delete its node, since the walk needs nothing below
    // it any more. This callback only records the pairs, because the check reads their child
    // pointers; they are deleted after the walk.
    map.Empty([&](Pair* p) {
        for (VlnSimpleTreeNode* child : {p->m_poLeft, p->m_poRight})
        {
            if (child != nullptr)
            {
                EXPECT_NE(visited.end(), std::find(visited.begin(), visited.end(), child));
            }
        }
        visited.push_back(p);
    });
    EXPECT_EQ(8u, visited.size());
    for (Pair* p : visited)
        delete p;
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(nullptr, map.Root());
}

TEST(VlnSimpleMap, PointerKeysCompareAsAddresses)
{
    int objects[3];
    VlnSimpleMap<int*, bool> map;
    // Elements of one array have a defined address order, so the expected order is b, c, a
    // whatever the order of insertion.
    VlnSimplePair<int*, bool> a(&objects[2], true), b(&objects[0], true), c(&objects[1], true);
    ASSERT_TRUE(map.InsertUnique(&a));
    ASSERT_TRUE(map.InsertUnique(&b));
    ASSERT_TRUE(map.InsertUnique(&c));
    EXPECT_EQ(&b, map.First());
    EXPECT_EQ(&c, map.Next(map.First()));
    EXPECT_EQ(&a, map.Last());
    EXPECT_EQ(&c, map.Find(&objects[1]));
    // The pairs live on the stack, so the callback must not delete them.
    map.Empty([](VlnSimplePair<int*, bool>*) {});
}

TEST(VlnFlatMap, KeepsKeysSortedAndRefusesDuplicatesAndOverflow)
{
    VlnFlatMap<unsigned long, unsigned int, 128u> map;
    EXPECT_TRUE(map.Insert(5, 50));
    EXPECT_TRUE(map.Insert(1, 10));
    EXPECT_TRUE(map.Insert(3, 30));
    ASSERT_EQ(3u, map.GetCount());
    EXPECT_EQ(1u, map[0].key);
    EXPECT_EQ(3u, map[1].key);
    EXPECT_EQ(5u, map[2].key);
    EXPECT_EQ(nullptr, map.Find(2));
    ASSERT_NE(nullptr, map.Find(3));
    EXPECT_EQ(30u, map.Find(3)->value);
    EXPECT_FALSE(map.Insert(3, 99));
    EXPECT_EQ(30u, map.Find(3)->value);

    // Remove takes the entry that Find returned; the later entries move down, so key 5 goes from
    // index 2 to 1.
    map.Remove(map.Find(3));
    EXPECT_EQ(2u, map.GetCount());
    EXPECT_EQ(5u, map[1].key);
}

TEST(VlnFlatMap, CapacityOf128RefusesThe129thKey)
{
    VlnFlatMap<unsigned long, unsigned int, 128u> map;
    // Keys fall from 1000 to 619 in steps of 3, so each insert belongs before all the earlier
    // ones. Key 1 is not among them, so its refusal below comes from the full table and not from a
    // duplicate.
    for (unsigned long key = 0; key < 128; ++key)
        ASSERT_TRUE(map.Insert(1000 - key * 3, static_cast<unsigned>(key)));
    EXPECT_FALSE(map.Insert(1, 1));
    EXPECT_EQ(128u, map.GetCount());
    EXPECT_EQ(nullptr, map.Find(1));
    for (unsigned long key = 0; key < 128; ++key)
    {
        auto* entry = map.Find(1000 - key * 3);
        ASSERT_NE(nullptr, entry);
        EXPECT_EQ(key, entry->value);
    }
    for (uint32_t i = 1; i < map.GetCount(); ++i)
        EXPECT_LT(map[i - 1].key, map[i].key);
}

namespace
{

struct CountedEntry : VlnListEntry
{
    explicit CountedEntry(int& deletions, int id) : m_riDeletions(deletions), m_iId(id) {}
    // Counts through the reference, so the counter must outlive the entries. The base destructor
    // is virtual, so a delete through a VlnListEntry pointer is counted as well.
    ~CountedEntry() override { ++m_riDeletions; }
    int& m_riDeletions;
    int m_iId;
};

} // namespace

TEST(VlnSimpleList, AppendsTakesUnlinksAndDeletes)
{
    int deletions = 0;
    VlnSimpleList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(nullptr, list.PopFront());
    CountedEntry* entries[3];
    for (int i = 0; i < 3; ++i)
    {
        entries[i] = new CountedEntry(deletions, i);
        EXPECT_FALSE(entries[i]->IsLinked());
        list.PushBack(entries[i]);
    }
    EXPECT_EQ(entries[0], list.First());
    // GetPrev on the list itself gives the last entry.
    EXPECT_EQ(entries[2], list.GetPrev());

    entries[1]->Unlink();
    EXPECT_FALSE(entries[1]->IsLinked());
    EXPECT_EQ(entries[2], entries[0]->GetNext());
    EXPECT_EQ(entries[0], entries[2]->GetPrev());
    delete entries[1];

    // PopFront unlinks the entry and hands it over without deleting it, so the test deletes it.
    EXPECT_EQ(entries[0], list.PopFront());
    EXPECT_FALSE(entries[0]->IsLinked());
    delete entries[0];
    list.PushBack(new CountedEntry(deletions, 3));
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    // Two entries were deleted by hand, ids 1 and 0, and two by DeleteAll, ids 2 and 3.
    EXPECT_EQ(4, deletions);
}
