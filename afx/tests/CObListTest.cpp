#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "afx/CArchive.h"
#include "afx/CObList.h"
#include "afx/CStringList.h"
#include "testsupport/Caller.h"

// Test classes live at namespace scope: registered classes are found by their plain names.

// A list element that counts its live instances and carries one number.
class ListItem : public CObject {
    DECLARE_SERIAL(ListItem)
public:
    ListItem() { ++s_live; }
    explicit ListItem(int v) : value(v) { ++s_live; }
    ~ListItem() override { --s_live; }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
        } else {
            ar >> value;
        }
    }
    int value = 0;
    static int s_live;
};
int ListItem::s_live = 0;
IMPLEMENT_SERIAL(ListItem, CObject, 7)

class ForeignItem : public CObject {
    DECLARE_SERIAL(ForeignItem)
};
IMPLEMENT_SERIAL(ForeignItem, CObject, 1)

// A list that owns ListItems and accepts nothing else from an archive.
class ItemList : public CObList {
public:
    ~ItemList() override {
        while (!IsEmpty()) delete RemoveHead();
    }

protected:
    const CRuntimeClass* GetElementClass() const override { return RUNTIME_CLASS(ListItem); }
};

namespace {

using Bytes = std::vector<BYTE>;

const char kFileName[] = "list.bin";

Bytes Join(std::initializer_list<Bytes> rows) {
    Bytes all;
    for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes FileBytes() {
    std::ifstream in(kFileName, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes StoreList(CObject& list) {
    {
        CFile file(kFileName, CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        list.Serialize(ar);
        ar.Close();
    }
    return FileBytes();
}

// Loads `bytes` into `list`; the cause of the CArchiveException* raised, -1 for none.
int LoadList(const Bytes& bytes, CObject& list) {
    {
        std::ofstream out(kFileName, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        CFile file(kFileName, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        list.Serialize(ar);
        ar.Close();
    } catch (CArchiveException* e) {
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// The values from head to tail, following next links, and from tail to head, following
// previous links: both must agree for the links to be whole.
std::vector<int> Forward(const CObList& list) {
    std::vector<int> values;
    for (POSITION p = list.GetHeadPosition(); p;) values.push_back(static_cast<ListItem*>(list.GetNext(p))->value);
    return values;
}

std::vector<int> Backward(const CObList& list) {
    std::vector<int> values;
    for (POSITION p = list.GetTailPosition(); p;) values.push_back(static_cast<ListItem*>(list.GetPrev(p))->value);
    return values;
}

void ExpectOrder(const CObList& list, std::vector<int> expected, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_EQ(expected, Forward(list));
    std::vector<int> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(reversed, Backward(list));
    EXPECT_EQ(static_cast<int>(expected.size()), list.GetCount());
    EXPECT_EQ(list.GetCount(), list.GetSize());
    EXPECT_EQ(expected.empty() ? TRUE : FALSE, list.IsEmpty());
}

TEST(CObList, AddsAtBothEndsAndWalksBothWays) {
    ListItem one(1), two(2), three(3);
    CObList list;
    ExpectOrder(list, {});
    POSITION p2 = list.AddTail(&two);
    POSITION p3 = list.AddTail(&three);
    POSITION p1 = list.AddHead(&one);
    ExpectOrder(list, {1, 2, 3});
    EXPECT_EQ(p1, list.GetHeadPosition());
    EXPECT_EQ(p3, list.GetTailPosition());
    EXPECT_EQ(&one, list.GetHead());
    EXPECT_EQ(&three, list.GetTail());

    POSITION walk = p1;
    EXPECT_EQ(&one, list.GetNext(walk));
    EXPECT_EQ(p2, walk);  // the position returned by AddTail is the one a walk finds
    EXPECT_EQ(&two, list.GetAt(walk));
    walk = p1;
    list.GetPrev(walk);
    EXPECT_EQ(nullptr, walk);  // before the head
    walk = p3;
    list.GetNext(walk);
    EXPECT_EQ(nullptr, walk);  // after the tail
}

TEST(CObList, InsertAndRemoveAtKeepTheLinksWhole) {
    ListItem items[] = {ListItem(0), ListItem(1), ListItem(2), ListItem(3), ListItem(4),
                        ListItem(5), ListItem(6)};
    CObList list;
    POSITION p3 = list.AddTail(&items[3]);
    list.InsertBefore(p3, &items[1]);                // before the only element: a new head
    POSITION p5 = list.InsertAfter(p3, &items[5]);  // after the tail: a new tail
    list.InsertAfter(list.FindIndex(0), &items[2]);  // in the middle
    list.InsertBefore(p5, &items[4]);                // in the middle
    list.InsertBefore(nullptr, &items[0]);           // null: at the head
    list.InsertAfter(nullptr, &items[6]);            // null: at the tail
    ExpectOrder(list, {0, 1, 2, 3, 4, 5, 6});

    list.RemoveAt(p3);  // middle
    ExpectOrder(list, {0, 1, 2, 4, 5, 6});
    list.RemoveAt(list.GetHeadPosition());
    ExpectOrder(list, {1, 2, 4, 5, 6});
    list.RemoveAt(list.GetTailPosition());
    ExpectOrder(list, {1, 2, 4, 5});
    list.RemoveAt(nullptr);  // nothing
    ExpectOrder(list, {1, 2, 4, 5});
    list.SetAt(list.FindIndex(1), &items[6]);
    ExpectOrder(list, {1, 6, 4, 5});
    EXPECT_EQ(&items[1], list.RemoveHead());
    EXPECT_EQ(&items[5], list.RemoveTail());
    ExpectOrder(list, {6, 4});
    list.RemoveAll();
    ExpectOrder(list, {});
    EXPECT_EQ(7, ListItem::s_live);  // the list deletes none of its elements

    POSITION only = list.AddTail(&items[2]);  // usable again after RemoveAll
    list.RemoveAt(only);
    ExpectOrder(list, {});
    EXPECT_EQ(nullptr, list.GetHeadPosition());
    EXPECT_EQ(nullptr, list.GetTailPosition());
}

TEST(CObList, FindIndexIsNullOutsideTheList) {
    ListItem a(10), b(11), c(12);
    CObList list;
    EXPECT_EQ(nullptr, list.FindIndex(0));  // empty
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    struct Row {
        int index;
        const CObject* element;  // null: no position
    };
    const Row rows[] = {{-1, nullptr}, {0, &a}, {1, &b}, {2, &c}, {3, nullptr}, {1000, nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE("index " + std::to_string(row.index));
        POSITION p = list.FindIndex(row.index);
        if (row.element) {
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(row.element, list.GetAt(p));
        } else {
            EXPECT_EQ(nullptr, p);
        }
    }
}

TEST(CObList, FindSearchesAfterTheStartingPosition) {
    ListItem a(1), b(2);
    CObList list;
    POSITION first = list.AddTail(&a);
    list.AddTail(&b);
    POSITION third = list.AddTail(&a);
    EXPECT_EQ(first, list.Find(&a));
    EXPECT_EQ(third, list.Find(&a, first));
    EXPECT_EQ(nullptr, list.Find(&a, third));
    EXPECT_EQ(nullptr, list.Find(nullptr));
}

// Asking an empty list for its ends, or a walk for what lies past its end, gives null.
TEST(CObList, MissingElementsReadAsNull) {
    CObList list;
    const CObList& constant = list;
    EXPECT_EQ(nullptr, list.GetHead());
    EXPECT_EQ(nullptr, constant.GetTail());
    EXPECT_EQ(nullptr, list.RemoveHead());
    EXPECT_EQ(nullptr, list.RemoveTail());
    POSITION none = nullptr;
    EXPECT_EQ(nullptr, list.GetNext(none));
    EXPECT_EQ(nullptr, constant.GetPrev(none));
    EXPECT_EQ(nullptr, list.GetAt(nullptr));
    list.SetAt(nullptr, &list);  // nothing to replace
    EXPECT_EQ(nullptr, list.GetHead());
    EXPECT_TRUE(list.IsEmpty());
}

TEST(CObList, SerializeWritesTheCountThenEachObject) {
    ListItem a(1), b(-2);
    CObList list;
    list.AddTail(&a);
    list.AddTail(&b);
    const Bytes expected = Join({
        {0x02, 0x00},                          // count 2
        {0xFF, 0xFF, 0x07, 0x00, 0x08, 0x00},  // new class, schema 7, name length 8
        Text("ListItem"),                      //   class index 1
        {0x01, 0x00, 0x00, 0x00},              //   first body: 1
        {0x01, 0x80},                          // class 1 again
        {0xFE, 0xFF, 0xFF, 0xFF},              //   second body: -2
    });
    EXPECT_EQ(expected, StoreList(list));

    ItemList loaded;
    ListItem* before = new ListItem(99);
    loaded.AddTail(before);
    ASSERT_EQ(-1, LoadList(expected, loaded));
    ASSERT_EQ(3, loaded.GetCount());  // appended after what the list held
    EXPECT_EQ(before, loaded.GetHead());
    POSITION p = loaded.FindIndex(1);
    EXPECT_EQ(1, static_cast<ListItem*>(loaded.GetNext(p))->value);
    EXPECT_EQ(-2, static_cast<ListItem*>(loaded.GetNext(p))->value);
}

// A list of owned elements takes only new objects of its element class; what was read
// before the fault stays in the list, and nothing else is left alive.
TEST(CObList, LoadingRefusesStrangersNullsAndReferences) {
    const Bytes item = Join({
        {0xFF, 0xFF, 0x07, 0x00, 0x08, 0x00}, Text("ListItem"),  // class index 1
        {0x05, 0x00, 0x00, 0x00},                                // body: 5, object index 2
    });
    struct Row {
        const char* what;
        Bytes bytes;
        int cause;
        int kept;
    };
    const Row rows[] = {
        {"another class", Join({{0x02, 0x00}, item, {0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00},
                                Text("ForeignItem")}),
         CArchiveException::badClass, 1},
        {"a null element", Join({{0x02, 0x00}, item, {0x00, 0x00}}), CArchiveException::badIndex, 1},
        {"a second reference to the first element", Join({{0x02, 0x00}, item, {0x02, 0x00}}),
         CArchiveException::badIndex, 1},
        {"a count far beyond the data", Join({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, item}),
         CArchiveException::endOfFile, 1},
        {"no count at all", {0x01}, CArchiveException::endOfFile, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            ItemList list;
            EXPECT_EQ(row.cause, LoadList(row.bytes, list));
            EXPECT_EQ(row.kept, list.GetCount());
            EXPECT_EQ(row.kept, ListItem::s_live);
        }
        EXPECT_EQ(0, ListItem::s_live);
    }
}

std::vector<std::string> Strings(const CStringList& list, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    std::vector<std::string> values;
    for (POSITION p = list.GetHeadPosition(); p;) values.emplace_back(list.GetNext(p).GetString());
    std::vector<std::string> backward;
    for (POSITION p = list.GetTailPosition(); p;) backward.emplace_back(list.GetPrev(p).GetString());
    EXPECT_EQ(std::vector<std::string>(values.rbegin(), values.rend()), backward);
    EXPECT_EQ(static_cast<int>(values.size()), list.GetCount());
    return values;
}

using Texts = std::vector<std::string>;

TEST(CStringList, HoldsCopiesInOrder) {
    CStringList list;
    CString text("b");
    POSITION b = list.AddTail(text);
    text = "changed";  // the list holds its own copy
    list.AddHead("a");
    POSITION d = list.AddTail("d");
    list.InsertBefore(d, "c");
    list.InsertAfter(nullptr, "e");
    EXPECT_EQ((Texts{"a", "b", "c", "d", "e"}), Strings(list));
    EXPECT_EQ(CString("b"), list.GetAt(b));
    list.GetAt(b) += "!";  // the reference is the element itself
    EXPECT_EQ(CString("b!"), list.GetAt(list.Find("b!")));
    EXPECT_EQ(nullptr, list.Find("B!"));  // case matters
    EXPECT_EQ(d, list.Find("d", b));
    EXPECT_EQ(nullptr, list.FindIndex(5));
    EXPECT_EQ(nullptr, list.FindIndex(-1));
    EXPECT_EQ(CString("e"), list.GetAt(list.FindIndex(4)));

    list.RemoveAt(d);
    list.SetAt(b, "B");
    EXPECT_EQ(CString("a"), list.RemoveHead());
    EXPECT_EQ(CString("e"), list.RemoveTail());
    EXPECT_EQ((Texts{"B", "c"}), Strings(list));
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(CString(""), list.GetHead());
    EXPECT_EQ(CString(""), list.RemoveTail());
    POSITION none = nullptr;
    EXPECT_EQ(CString(""), list.GetNext(none));
}

TEST(CStringList, SerializeWritesTheCountThenEachString) {
    CStringList list;
    list.AddTail("a");
    list.AddTail("");
    list.AddTail(CString('z', 300));
    const Bytes expected = Join({
        {0x03, 0x00},        // count 3
        {0x01, 'a'},         // "a"
        {0x00},              // ""
        {0xFF, 0x2C, 0x01},  // 300 characters: 0xFF, then 16 bits
        Bytes(300, 'z'),
    });
    EXPECT_EQ(expected, StoreList(list));

    CStringList loaded;
    loaded.AddTail("kept");
    ASSERT_EQ(-1, LoadList(expected, loaded));
    EXPECT_EQ((Texts{"kept", "a", "", std::string(300, 'z')}), Strings(loaded));

    for (size_t cut = 0; cut < expected.size(); ++cut) {
        SCOPED_TRACE(std::to_string(cut) + " bytes");
        CStringList partial;
        EXPECT_EQ(CArchiveException::endOfFile,
                  LoadList(Bytes(expected.begin(), expected.begin() + cut), partial));
        int complete = cut >= 5 ? 2 : cut >= 4 ? 1 : 0;  // "a" is whole from 4 bytes, "" from 5
        EXPECT_EQ(complete, partial.GetCount());
        if (HasFailure()) return;
    }
}

}  // namespace
