#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "afx/CArchive.h"
#include "afx/CObList.h"
#include "afx/CStringList.h"
#include "mendwell/Seam.h"
#include "testsupport/Caller.h"

// Test classes live at namespace scope: registered classes are found by their plain names.

// A number and a text. Counts its live instances, so that a test sees whether the archive
// deleted what it made when loading failed.
class ArchiveRecord : public CObject {
    DECLARE_SERIAL(ArchiveRecord)
public:
    ArchiveRecord() { ++s_live; }
    ArchiveRecord(LONG n, const char* t) : number(n), text(t) { ++s_live; }
    ~ArchiveRecord() override { --s_live; }
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << number << text;
        } else {
            ar >> number >> text;
        }
    }
    LONG number = 0;
    CString text;
    static int s_live;
};
int ArchiveRecord::s_live = 0;
IMPLEMENT_SERIAL(ArchiveRecord, CObject, 3)

class DerivedRecord : public ArchiveRecord {
    DECLARE_SERIAL(DerivedRecord)
};
IMPLEMENT_SERIAL(DerivedRecord, ArchiveRecord, 3)

// A class of another family, with a one-word body.
class OtherRecord : public CObject {
    DECLARE_SERIAL(OtherRecord)
public:
    OtherRecord() = default;
    explicit OtherRecord(WORD v) : value(v) {}
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
        } else {
            ar >> value;
        }
    }
    WORD value = 0;
};
IMPLEMENT_SERIAL(OtherRecord, CObject, 1)

// Points at another object, so that graphs with cycles can be stored.
class LinkedRecord : public CObject {
    DECLARE_SERIAL(LinkedRecord)
public:
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << label << next;
        } else {
            ar >> label >> next;
        }
    }
    CString label;
    CObject* next = nullptr;
};
IMPLEMENT_SERIAL(LinkedRecord, CObject, 2)

// Can be made by name but has no schema: not serializable.
class CreatableOnly : public CObject {
    DECLARE_DYNCREATE(CreatableOnly)
};
IMPLEMENT_DYNCREATE(CreatableOnly, CObject)

// Names of exactly the longest length an archive accepts, and one byte more.
class ClassNameSixtyFour____________________________________________64 : public CObject {
    DECLARE_SERIAL(ClassNameSixtyFour____________________________________________64)
};
IMPLEMENT_SERIAL(ClassNameSixtyFour____________________________________________64, CObject, 1)
using SixtyFour = ClassNameSixtyFour____________________________________________64;

class ClassNameSixtyFive_____________________________________________65 : public CObject {
    DECLARE_SERIAL(ClassNameSixtyFive_____________________________________________65)
};
IMPLEMENT_SERIAL(ClassNameSixtyFive_____________________________________________65, CObject, 1)
using SixtyFive = ClassNameSixtyFive_____________________________________________65;

namespace {

using Bytes = std::vector<BYTE>;

const char kFileName[] = "archive.bin";

Bytes Join(std::initializer_list<Bytes> rows) {
    Bytes all;
    for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Le32(DWORD v) {
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
            static_cast<BYTE>(v >> 24)};
}

// The file's bytes, read without the classes under test.
Bytes FileBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const char* name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores through a file with an archive of the given buffer size; returns the file's bytes.
Bytes Store(const std::function<void(CArchive&)>& write, int bufferSize = 4096, BYTE* buffer = nullptr) {
    {
        CFile file(kFileName, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        CArchive ar(&file, CArchive::store, bufferSize, buffer);
        write(ar);
        ar.Close();
        file.Close();
    }
    return FileBytes(kFileName);
}

// Loads `bytes` through a file with an archive of the given buffer size.
void Load(const Bytes& bytes, const std::function<void(CArchive&)>& read, int bufferSize = 4096,
          BYTE* buffer = nullptr) {
    WriteBytes(kFileName, bytes);
    CFile file(kFileName, CFile::modeRead | CFile::shareExclusive);
    CArchive ar(&file, CArchive::load, bufferSize, buffer);
    read(ar);
    ar.Close();
}

// The cause of the CArchiveException* that `action` raised; -1 when it raised none.
int ArchiveCause(const std::function<void()>& action, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    try {
        action();
    } catch (CArchiveException* e) {
        int cause = e->m_cause;
        e->Delete();
        return cause;
    } catch (CException* e) {
        ADD_FAILURE() << "unexpected " << e->GetRuntimeClass()->m_lpszClassName;
        e->Delete();
        return -2;
    }
    return -1;
}

CString Pattern(int length) {
    CString text;
    char* chars = text.GetBufferSetLength(length);
    for (int i = 0; i < length; ++i) chars[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Owns what a load made, whatever way the test leaves.
struct Owned {
    std::vector<std::unique_ptr<CObject>> objects;
    CObject* Keep(CObject* object) {
        objects.emplace_back(object);
        return object;
    }
};

TEST(CArchiveFormat, NumbersAreLittleEndianAtTheirSizes) {
    const Bytes expected = Join({
        {0x12},                                            // BYTE 0x12
        {0x56, 0x34},                                      // WORD 0x3456
        {0xFE, 0xFF},                                      // short -2
        {0xFF, 0xFF, 0xFF, 0xFF},                          // int -1
        {0xEF, 0xCD, 0xAB, 0x89},                          // UINT 0x89ABCDEF
        {0x04, 0x03, 0x02, 0x01},                          // LONG 0x01020304
        {0xFE, 0xFF, 0xFF, 0xFF},                          // DWORD 0xFFFFFFFE
        {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // LONGLONG -2
        {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // ULONGLONG 0x0102030405060708
        {0x00, 0x00, 0x80, 0x3F},                          // float 1.0
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0},  // double -2.0
    });
    Bytes stored = Store([](CArchive& ar) {
        ar << BYTE(0x12) << WORD(0x3456) << short(-2) << int(-1) << UINT(0x89ABCDEF)
           << LONG(0x01020304) << DWORD(0xFFFFFFFE) << LONGLONG(-2)
           << ULONGLONG(0x0102030405060708ULL) << 1.0f << -2.0;
    });
    EXPECT_EQ(expected, stored);

    BYTE b = 0;
    WORD w = 0;
    short s = 0;
    int i = 0;
    UINT u = 0;
    LONG l = 0;
    DWORD d = 0;
    LONGLONG ll = 0;
    ULONGLONG ull = 0;
    float f = 0;
    double x = 0;
    Load(expected, [&](CArchive& ar) { ar >> b >> w >> s >> i >> u >> l >> d >> ll >> ull >> f >> x; });
    EXPECT_EQ(0x12, b);
    EXPECT_EQ(0x3456, w);
    EXPECT_EQ(-2, s);
    EXPECT_EQ(-1, i);
    EXPECT_EQ(0x89ABCDEFu, u);
    EXPECT_EQ(0x01020304, l);
    EXPECT_EQ(0xFFFFFFFEu, d);
    EXPECT_EQ(-2, ll);
    EXPECT_EQ(0x0102030405060708ULL, ull);
    EXPECT_EQ(1.0f, f);
    EXPECT_EQ(-2.0, x);
}

TEST(CArchiveFormat, StringLengthTakesTheShortestForm) {
    struct Row {
        int length;
        Bytes prefix;
    };
    const Row rows[] = {
        {0, {0x00}},                                      // empty: the single byte 00
        {254, {0xFE}},                                    // longest one-byte length
        {255, {0xFF, 0xFF, 0x00}},                        // 0xFF, then 16 bits
        {65533, {0xFF, 0xFD, 0xFF}},                      // longest 16-bit length
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},  // 0xFFFE is a marker: 32 bits
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},  // 0x11170 in 32 bits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("length " + std::to_string(row.length));
        CString text = Pattern(row.length);
        Bytes stored = Store([&](CArchive& ar) { ar << text; });
        ASSERT_EQ(row.prefix.size() + row.length, stored.size());
        EXPECT_EQ(row.prefix, Bytes(stored.begin(), stored.begin() + row.prefix.size()));
        EXPECT_EQ(0, std::memcmp(stored.data() + row.prefix.size(), text.GetString(),
                                 static_cast<size_t>(row.length)));
        CString loaded("not yet");
        Load(stored, [&](CArchive& ar) { ar >> loaded; });
        EXPECT_EQ(text, loaded);
    }
}

TEST(CArchiveFormat, CountBelow0xFFFFIs16BitsElseExtended) {
    struct Row {
        DWORD count;
        Bytes bytes;
    };
    const Row rows[] = {
        {0, {0x00, 0x00}},                                    // zero
        {0xFFFE, {0xFE, 0xFF}},                               // largest 16-bit count
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},       // 0xFFFF marks 32 bits
        {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},      // above 16 bits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("count " + std::to_string(row.count));
        EXPECT_EQ(row.bytes, Store([&](CArchive& ar) { ar.WriteCount(row.count); }));
        DWORD loaded = 1;
        Load(row.bytes, [&](CArchive& ar) { loaded = ar.ReadCount(); });
        EXPECT_EQ(row.count, loaded);
    }
}

TEST(CArchiveFormat, ObjectTagsNumberClassesAndObjectsTogether) {
    ArchiveRecord a(1, "a");
    ArchiveRecord b(2, "bb");
    OtherRecord c(0x0102);
    OtherRecord d(0x0304);
    const Bytes expected = Join({
        {0xFF, 0xFF},                         // a: new class
        {0x03, 0x00},                         //   schema 3
        {0x0D, 0x00},                         //   name length 13
        Text("ArchiveRecord"),                //   the name: class index 1
        {0x01, 0x00, 0x00, 0x00, 0x01, 'a'},  //   a's body, object index 2
        {0x01, 0x80},                         // b: class 1 again
        {0x02, 0x00, 0x00, 0x00, 0x02, 'b', 'b'},  // b's body, object index 3
        {0x02, 0x00},                         // a again: a reference to object 2, no body
        {0x00, 0x00},                         // null
        {0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00},  // c: new class, schema 1, name length 11
        Text("OtherRecord"),                  //   class index 4
        {0x02, 0x01},                         //   c's body, object index 5
        {0x04, 0x80},                         // d: class 4 again
        {0x04, 0x03},                         //   d's body, object index 6
        {0x03, 0x00},                         // b again
        {0x06, 0x00},                         // d again
    });
    Bytes stored = Store([&](CArchive& ar) {
        ar << &a << &b << &a << static_cast<CObject*>(nullptr) << &c << &d << &b << &d;
    });
    EXPECT_EQ(expected, stored);

    Owned owned;
    CObject* got[8] = {};
    Load(expected, [&](CArchive& ar) {
        for (CObject*& object : got) object = ar.ReadObject(nullptr);
    });
    owned.Keep(got[0]);
    owned.Keep(got[1]);
    owned.Keep(got[4]);
    owned.Keep(got[5]);
    ASSERT_TRUE(got[0] && got[0]->IsKindOf(RUNTIME_CLASS(ArchiveRecord)));
    ASSERT_TRUE(got[1] && got[1]->IsKindOf(RUNTIME_CLASS(ArchiveRecord)));
    ASSERT_TRUE(got[4] && got[4]->IsKindOf(RUNTIME_CLASS(OtherRecord)));
    ASSERT_TRUE(got[5] && got[5]->IsKindOf(RUNTIME_CLASS(OtherRecord)));
    EXPECT_EQ(1, static_cast<ArchiveRecord*>(got[0])->number);
    EXPECT_EQ(CString("bb"), static_cast<ArchiveRecord*>(got[1])->text);
    EXPECT_EQ(got[0], got[2]);
    EXPECT_EQ(nullptr, got[3]);
    EXPECT_EQ(0x0102, static_cast<OtherRecord*>(got[4])->value);
    EXPECT_EQ(0x0304, static_cast<OtherRecord*>(got[5])->value);
    EXPECT_EQ(got[1], got[6]);
    EXPECT_EQ(got[5], got[7]);
}

TEST(CArchiveFormat, ClassDescriptionsOnTheirOwnShareTheNumbering) {
    ArchiveRecord a(5, "");
    const Bytes expected = Join({
        {0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00},  // new class, schema 3, name length 13
        Text("ArchiveRecord"),                 //   class index 1
        {0x01, 0x80},                          // the class again
        {0x01, 0x80},                          // an object of it: index 2
        {0x05, 0x00, 0x00, 0x00, 0x00},        //   body: 5, ""
        {0x02, 0x00},                          // the object again
    });
    EXPECT_EQ(expected, Store([&](CArchive& ar) {
                  ar.WriteClass(RUNTIME_CLASS(ArchiveRecord));
                  ar.WriteClass(RUNTIME_CLASS(ArchiveRecord));
                  ar << &a << &a;
              }));
    const CRuntimeClass* first = nullptr;
    const CRuntimeClass* second = nullptr;
    UINT schema = 0;
    CObject* object = nullptr;
    CObject* again = nullptr;
    Load(expected, [&](CArchive& ar) {
        first = ar.ReadClass(RUNTIME_CLASS(CObject), &schema);
        second = ar.ReadClass();
        object = ar.ReadObject(RUNTIME_CLASS(ArchiveRecord));
        again = ar.ReadObject(RUNTIME_CLASS(ArchiveRecord));
    });
    std::unique_ptr<CObject> owner(object);
    EXPECT_EQ(RUNTIME_CLASS(ArchiveRecord), first);
    EXPECT_EQ(RUNTIME_CLASS(ArchiveRecord), second);
    EXPECT_EQ(3u, schema);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(5, static_cast<ArchiveRecord*>(object)->number);
    EXPECT_EQ(object, again);
}

// An object is numbered before its body is written, so objects inside the body come after
// it, and a body may refer to its own object.
TEST(CArchiveFormat, ObjectsAreNumberedBeforeTheirBodies) {
    LinkedRecord outer;
    LinkedRecord inner;
    LinkedRecord loop;
    outer.label = "o";
    outer.next = &inner;
    inner.label = "i";
    loop.label = "s";
    loop.next = &loop;
    const Bytes expected = Join({
        {0xFF, 0xFF, 0x02, 0x00, 0x0C, 0x00},  // outer: new class, schema 2, name length 12
        Text("LinkedRecord"),                  //   class index 1
        {0x01, 'o'},                           //   outer (index 2): label "o", then next:
        {0x01, 0x80},                          //   inner: class 1
        {0x01, 'i', 0x00, 0x00},               //     inner (index 3): label "i", next null
        {0x03, 0x00},                          // inner again
        {0x02, 0x00},                          // outer again
        {0x01, 0x80},                          // loop: class 1
        {0x01, 's', 0x04, 0x00},               //   loop (index 4): label "s", next: itself
    });
    EXPECT_EQ(expected, Store([&](CArchive& ar) { ar << &outer << &inner << &outer << &loop; }));

    CObject* got[4] = {};
    Load(expected, [&](CArchive& ar) {
        for (CObject*& object : got) object = ar.ReadObject(RUNTIME_CLASS(LinkedRecord));
    });
    Owned owned;
    owned.Keep(got[0]);
    owned.Keep(got[1]);
    owned.Keep(got[3]);
    EXPECT_EQ(got[1], static_cast<LinkedRecord*>(got[0])->next);
    EXPECT_EQ(nullptr, static_cast<LinkedRecord*>(got[1])->next);
    EXPECT_EQ(got[0], got[2]);
    EXPECT_EQ(got[3], static_cast<LinkedRecord*>(got[3])->next);
}

// Indices from 0x7FFF on need 32 bits: class 1, then objects 2 .. 0x7FFF fill 16-bit tags.
TEST(CArchiveFormat, IndicesFrom0x7FFFTakeTheBigTag) {
    const int count = 0x7FFE;  // object indices 2 .. 0x7FFF
    std::vector<std::unique_ptr<ArchiveRecord>> records;
    for (int i = 0; i < count; ++i) records.emplace_back(new ArchiveRecord(i, ""));
    OtherRecord c(7);
    OtherRecord d(8);
    const Bytes tail = Join({
        {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00},  // the last record again: index 0x7FFF, big
        {0xFE, 0x7F},                          // the one before: 0x7FFE still fits
        {0x02, 0x00},                          // the first record again
        {0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00},  // c: new class, class index 0x8000
        Text("OtherRecord"),
        {0x07, 0x00},                          //   c's body, object index 0x8001
        {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80},  // d: class 0x8000 again, big with the class bit
        {0x08, 0x00},                          //   d's body, object index 0x8002
        {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00},  // c again: object 0x8001, big
    });
    Bytes stored = Store([&](CArchive& ar) {
        for (const auto& r : records) ar << r.get();
        ar << records[count - 1].get() << records[count - 2].get() << records[0].get();
        ar << &c << &d << &c;
    });
    // Head: the class description (19 bytes), then 5-byte bodies with a 2-byte tag
    // before every one after the first.
    size_t head = 19 + count * 5 + (count - 1) * 2;
    ASSERT_EQ(head + tail.size(), stored.size());
    EXPECT_EQ(tail, Bytes(stored.begin() + head, stored.end()));

    Owned owned;
    std::vector<CObject*> got;
    Load(stored, [&](CArchive& ar) {
        for (int i = 0; i < count + 6; ++i) got.push_back(ar.ReadObject(nullptr));
    });
    ASSERT_EQ(static_cast<size_t>(count + 6), got.size());
    for (int i = 0; i < count; ++i) owned.Keep(got[i]);
    owned.Keep(got[count + 3]);
    owned.Keep(got[count + 4]);
    EXPECT_EQ(count - 1, static_cast<ArchiveRecord*>(got[count - 1])->number);
    EXPECT_EQ(got[count - 1], got[count]);
    EXPECT_EQ(got[count - 2], got[count + 1]);
    EXPECT_EQ(got[0], got[count + 2]);
    ASSERT_TRUE(got[count + 4]->IsKindOf(RUNTIME_CLASS(OtherRecord)));
    EXPECT_EQ(8, static_cast<OtherRecord*>(got[count + 4])->value);
    EXPECT_EQ(got[count + 3], got[count + 5]);
}

// Everything at once, through buffers smaller than the values, one byte, and the usual size,
// the archive's own or the caller's: the bytes must not depend on the buffer, and loading must
// give back what was stored. A caller's buffer is used, and not beyond its size.
TEST(CArchiveRoundTrip, GraphsListsAndStringsSurviveAnyBufferSize) {
    const int bufferSizes[] = {1, 2, 7, 4096};
    const BYTE kUnused = 0xCD;
    const size_t kGuard = 64;
    Bytes reference;
    for (int bufferSize : bufferSizes) for (bool callers : {false, true}) {
        SCOPED_TRACE("buffer " + std::to_string(bufferSize) + (callers ? ", the caller's" : ", the archive's"));
        std::vector<BYTE> given(static_cast<size_t>(bufferSize) + kGuard, kUnused);
        BYTE* const buffer = callers ? given.data() : nullptr;
        auto checkGiven = [&] {
            if (!callers) return;
            // Through a one-byte buffer every value goes to the file directly.
            if (bufferSize > 1) {
                EXPECT_NE(std::vector<BYTE>(static_cast<size_t>(bufferSize), kUnused),
                          std::vector<BYTE>(given.begin(), given.begin() + bufferSize));
            }
            EXPECT_EQ(std::vector<BYTE>(kGuard, kUnused), std::vector<BYTE>(given.begin() + bufferSize, given.end()));
            std::fill(given.begin(), given.end(), kUnused);
        };
        LinkedRecord first;
        LinkedRecord second;
        first.label = "first";
        first.next = &second;
        second.label = Pattern(300);
        second.next = &first;  // a cycle
        CStringList strings;
        strings.AddTail("one");
        strings.AddTail(Pattern(70000));
        ArchiveRecord x(-7, "x");
        OtherRecord y(9);
        CObList list;
        list.AddTail(&x);
        list.AddTail(&y);

        Bytes stored = Store([&](CArchive& ar) {
            ar << int(42) << &first;
            strings.Serialize(ar);
            list.Serialize(ar);
            ar << Pattern(65534) << double(0.5);
        }, bufferSize, buffer);
        checkGiven();
        if (reference.empty()) reference = stored;
        EXPECT_EQ(reference, stored);

        int number = 0;
        CObject* loadedFirst = nullptr;
        CStringList loadedStrings;
        CObList loadedList;
        CString big;
        double half = 0;
        Owned owned;
        Load(stored, [&](CArchive& ar) {
            ar >> number >> loadedFirst;
            owned.Keep(loadedFirst);
            loadedStrings.Serialize(ar);
            loadedList.Serialize(ar);
            ar >> big >> half;
        }, bufferSize, buffer);
        checkGiven();
        EXPECT_EQ(42, number);
        ASSERT_TRUE(loadedFirst && loadedFirst->IsKindOf(RUNTIME_CLASS(LinkedRecord)));
        LinkedRecord* f = static_cast<LinkedRecord*>(loadedFirst);
        ASSERT_TRUE(f->next && f->next->IsKindOf(RUNTIME_CLASS(LinkedRecord)));
        LinkedRecord* s = static_cast<LinkedRecord*>(f->next);
        owned.Keep(s);
        EXPECT_EQ(CString("first"), f->label);
        EXPECT_EQ(Pattern(300), s->label);
        EXPECT_EQ(f, s->next);  // the cycle closes on the same object
        ASSERT_EQ(2, loadedStrings.GetCount());
        EXPECT_EQ(CString("one"), loadedStrings.GetHead());
        EXPECT_EQ(Pattern(70000), loadedStrings.GetTail());
        ASSERT_EQ(2, loadedList.GetCount());
        CObject* loadedX = loadedList.GetHead();
        owned.Keep(loadedX);
        ASSERT_TRUE(loadedX->IsKindOf(RUNTIME_CLASS(ArchiveRecord)));
        EXPECT_EQ(-7, static_cast<ArchiveRecord*>(loadedX)->number);
        CObject* loadedY = loadedList.GetTail();
        owned.Keep(loadedY);
        ASSERT_TRUE(loadedY->IsKindOf(RUNTIME_CLASS(OtherRecord)));
        EXPECT_EQ(9, static_cast<OtherRecord*>(loadedY)->value);
        EXPECT_EQ(Pattern(65534), big);
        EXPECT_EQ(0.5, half);
    }
}

// Bytes that the caller read from the file before making the archive, handed to it in its
// buffer: every split of the data between those and the file gives back what was stored, and
// a close leaves the file just after what was taken.
TEST(CArchiveLoad, BytesTheCallerReadComeFirst) {
    const Bytes stored = Store([](CArchive& ar) { ar << int(-5) << CString("hello") << WORD(7) << Pattern(300); });
    WriteBytes(kFileName, stored);
    for (size_t loaded = 0; loaded <= stored.size(); ++loaded) {
        SCOPED_TRACE("the caller read " + std::to_string(loaded) + " bytes");
        for (int bufferSize : {static_cast<int>(stored.size()) + 1, static_cast<int>(loaded) + 3}) {
            std::vector<BYTE> buffer(static_cast<size_t>(bufferSize), 0xCD);
            CFile file(kFileName, CFile::modeRead | CFile::shareExclusive);
            ASSERT_EQ(loaded, file.Read(buffer.data(), static_cast<UINT>(loaded)));
            int number = 0;
            CString text, pattern;
            WORD word = 0;
            CArchive ar(&file, CArchive::load, bufferSize, buffer.data(), static_cast<UINT>(loaded));
            ar >> number >> text >> word;
            ar.Close();
            EXPECT_EQ(-5, number);
            EXPECT_EQ(CString("hello"), text);
            EXPECT_EQ(7, word);
            EXPECT_EQ(4u + 6u + 2u, file.GetPosition());  // the pattern is still in the file
            CArchive rest(&file, CArchive::load);
            rest >> pattern;
            EXPECT_EQ(Pattern(300), pattern);
        }
    }
}

// A list whose elements must be ArchiveRecords, as an owning list of records would declare.
class RecordList : public CObList {
public:
    ~RecordList() override {
        while (!IsEmpty()) delete RemoveHead();
    }

protected:
    const CRuntimeClass* GetElementClass() const override { return RUNTIME_CLASS(ArchiveRecord); }
};

// The description of ArchiveRecord with its first object: class index 1, object index 2.
Bytes RecordA() {
    return Join({
        {0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00},  // new class, schema 3, name length 13
        Text("ArchiveRecord"),
        {0x01, 0x00, 0x00, 0x00, 0x01, 'a'},   // body: 1, "a"
    });
}

TEST(CArchiveLoad, RefusesMalformedDataWithTheRightCause) {
    using Read = std::function<void(CArchive&, Owned&)>;
    const Read readRecord = [](CArchive& ar, Owned& o) {
        o.Keep(ar.ReadObject(RUNTIME_CLASS(ArchiveRecord)));
    };
    const Read readTwo = [](CArchive& ar, Owned& o) {
        o.Keep(ar.ReadObject(nullptr));
        o.Keep(ar.ReadObject(nullptr));
    };
    const Read readNew = [](CArchive& ar, Owned& o) { o.Keep(ar.ReadNewObject(nullptr)); };
    const Read readNewTwo = [](CArchive& ar, Owned& o) {
        o.Keep(ar.ReadNewObject(nullptr));
        o.Keep(ar.ReadNewObject(nullptr));
    };
    const Read readClass = [](CArchive& ar, Owned&) { ar.ReadClass(RUNTIME_CLASS(ArchiveRecord)); };
    const Read readString = [](CArchive& ar, Owned&) {
        CString text;
        ar >> text;
    };
    struct Row {
        const char* what;
        Bytes bytes;
        Read read;
        int cause;
    };
    const Row rows[] = {
        {"unknown class name",
         Join({{0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00}, Text("ArchiveRecorX"), {1, 0, 0, 0, 0}}),
         readRecord, CArchiveException::badClass},
        {"empty class name", {0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}, readRecord,
         CArchiveException::badClass},
        {"schema 4 for a class of schema 3",
         Join({{0xFF, 0xFF, 0x04, 0x00, 0x0D, 0x00}, Text("ArchiveRecord"), {1, 0, 0, 0, 0}}),
         readRecord, CArchiveException::badSchema},
        {"name of 65 bytes, all present",
         Join({{0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00}, Text(SixtyFive::GetThisClass()->m_lpszClassName)}),
         readNew, CArchiveException::badClass},
        {"name with a zero byte: 'ArchiveRecord\\0X' must not match ArchiveRecord",
         Join({{0xFF, 0xFF, 0x03, 0x00, 0x0F, 0x00}, Text("ArchiveRecord"), {0x00, 'X'},
               {1, 0, 0, 0, 0}}),
         readRecord, CArchiveException::badClass},
        {"registered class without a schema (CException, schema 0xFFFF)",
         Join({{0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00}, Text("CException")}), readNew,
         CArchiveException::badClass},
        {"creatable class without a schema",
         Join({{0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x00}, Text("CreatableOnly")}), readNew,
         CArchiveException::badClass},
        {"object of a class not derived from the requested one",
         Join({{0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}, Text("OtherRecord"), {0x01, 0x00}}),
         readRecord, CArchiveException::badClass},
        {"reference to an object not derived from the requested one",
         Join({{0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}, Text("OtherRecord"), {0x01, 0x00},
               {0x02, 0x00}}),
         [](CArchive& ar, Owned& o) {
             o.Keep(ar.ReadObject(nullptr));
             o.Keep(ar.ReadObject(RUNTIME_CLASS(ArchiveRecord)));
         },
         CArchiveException::badClass},
        {"class tag before any class", {0x01, 0x80}, readRecord, CArchiveException::badIndex},
        {"class tag 0x8000: index 0", {0x00, 0x80}, readRecord, CArchiveException::badIndex},
        {"class tag naming an object", Join({RecordA(), {0x02, 0x80}}), readTwo,
         CArchiveException::badIndex},
        {"reference to an index not yet given", Join({RecordA(), {0x03, 0x00}}), readTwo,
         CArchiveException::badIndex},
        {"reference naming a class", Join({RecordA(), {0x01, 0x00}}), readTwo,
         CArchiveException::badIndex},
        {"big class tag naming nothing", Join({RecordA(), {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x80}}),
         readTwo, CArchiveException::badIndex},
        {"big object tag naming nothing", Join({RecordA(), {0xFF, 0x7F, 0x09, 0x00, 0x00, 0x00}}),
         readTwo, CArchiveException::badIndex},
        {"null where a new object must come", {0x00, 0x00}, readNew, CArchiveException::badIndex},
        {"reference where a new object must come", Join({RecordA(), {0x02, 0x00}}), readNewTwo,
         CArchiveException::badIndex},
        {"class read where a null comes", {0x00, 0x00}, readClass, CArchiveException::badIndex},
        {"class read where a reference comes", Join({RecordA(), {0x02, 0x00}}),
         [](CArchive& ar, Owned& o) {
             o.Keep(ar.ReadObject(nullptr));
             ar.ReadClass();
         },
         CArchiveException::badIndex},
        {"class read of another family",
         Join({{0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}, Text("OtherRecord")}), readClass,
         CArchiveException::badClass},
        {"one-byte string length past the end", {0x0A, 'a', 'b', 'c'}, readString,
         CArchiveException::endOfFile},
        {"16-bit string length past the end", {0xFF, 0x00, 0x01, 'a', 'b', 'c'}, readString,
         CArchiveException::endOfFile},
        {"32-bit length 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, readString,
         CArchiveException::endOfFile},
        {"32-bit length 0x7FFFFFBF", {0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0x7F, 'a'}, readString,
         CArchiveException::endOfFile},
        {"16-bit length field holding the wide-string marker 0xFFFE",
         {0xFF, 0xFE, 0xFF, 0x01, 'a'}, readString, CArchiveException::genericException},
        {"record whose text runs past the end",
         Join({{0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00}, Text("ArchiveRecord"),
               {0x01, 0x00, 0x00, 0x00, 0x05, 'a'}}),
         readRecord, CArchiveException::endOfFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.cause, ArchiveCause([&] {
                      Owned owned;
                      Load(row.bytes, [&](CArchive& ar) { row.read(ar, owned); });
                  }));
        EXPECT_EQ(0, ArchiveRecord::s_live);  // a half-made record is deleted
    }
}

// `lists` nested lists: each holds a record and then the next list; the innermost holds only
// its record. The deepest object, that record, lies lists + 1 deep. Numbering: CObList is
// class 1, the first list object 2, ArchiveRecord class 3, its first record 4, ...
Bytes NestedLists(int lists) {
    Bytes bytes = Join({{0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00}, Text("CObList")});  // class 1
    for (int level = 1; level <= lists; ++level) {
        if (level > 1) bytes.insert(bytes.end(), {0x01, 0x80});  // class tag: CObList
        const BYTE count = level < lists ? 2 : 1;
        bytes.insert(bytes.end(), {count, 0x00});
        if (level == 1) {
            bytes = Join({bytes, {0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00}, Text("ArchiveRecord")});
        } else {
            bytes.insert(bytes.end(), {0x03, 0x80});  // class tag: ArchiveRecord
        }
        bytes = Join({bytes, Le32(static_cast<DWORD>(level)), {0x01, 'r'}});
    }
    return bytes;
}

// Frees a tree of nested lists and their records as a caller would.
void FreeNested(CObject* object) {
    if (object && object->IsKindOf(RUNTIME_CLASS(CObList))) {
        CObList* list = static_cast<CObList*>(object);
        while (!list->IsEmpty()) FreeNested(list->RemoveHead());
    }
    delete object;
}

// Nesting is bounded: input nested deeper than kMaxObjectDepth is refused with the archive's
// exception instead of exhausting the stack (10,000 levels used to overflow it), and the
// records and lists read before the refusal are freed, not leaked.
TEST(CArchiveLoad, NestingDeeperThanTheBoundIsRefusedAndFreed) {
    struct Row {
        int lists;
        int cause;  // -1: loads
    };
    const int deepest = CArchive::kMaxObjectDepth - 1;  // its record lies at the bound itself
    const Row rows[] = {{1, -1}, {deepest, -1}, {deepest + 1, CArchiveException::genericException},
                        {10000, CArchiveException::genericException},
                        {20000, CArchiveException::genericException}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lists);
        CObject* top = nullptr;
        EXPECT_EQ(row.cause, ArchiveCause([&] {
                      Load(NestedLists(row.lists), [&](CArchive& ar) { top = ar.ReadObject(nullptr); });
                  }));
        if (row.cause == -1) {
            ASSERT_NE(nullptr, top);
            EXPECT_EQ(row.lists, ArchiveRecord::s_live);
            int levels = 0;
            for (CObject* at = top; at && at->IsKindOf(RUNTIME_CLASS(CObList)); ++levels) {
                CObList* list = static_cast<CObList*>(at);
                EXPECT_EQ(levels + 1, static_cast<ArchiveRecord*>(list->GetHead())->number);
                at = list->GetCount() == 2 ? list->GetTail() : nullptr;
            }
            EXPECT_EQ(row.lists, levels);
            FreeNested(top);
        } else {
            EXPECT_EQ(nullptr, top);
        }
        EXPECT_EQ(0, ArchiveRecord::s_live);
    }
}

// The caller's own list keeps the elements it read before the refusal (they are the caller's
// to free); a nested list that was complete is freed with the refused one only when it was
// made inside it.
TEST(CArchiveLoad, CallersListKeepsWhatItReadBeforeTooDeepAnElement) {
    // The caller's list: a record, then a list nested too deep.
    Bytes bytes = Join({{0x02, 0x00},
                        {0xFF, 0xFF, 0x03, 0x00, 0x0D, 0x00}, Text("ArchiveRecord"),  // class 1
                        Le32(0), {0x01, 'c'}});                                       // object 2
    // The nested lists again, renumbered: CObList becomes class 3, ArchiveRecord stays 1.
    Bytes renumbered = Join({{0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00}, Text("CObList")});
    for (int level = 1; level <= CArchive::kMaxObjectDepth; ++level) {
        if (level > 1) renumbered.insert(renumbered.end(), {0x03, 0x80});
        const BYTE count = level < CArchive::kMaxObjectDepth ? 2 : 1;
        renumbered = Join({renumbered, {count, 0x00, 0x01, 0x80}, Le32(static_cast<DWORD>(level)),
                           {0x01, 'r'}});
    }
    bytes = Join({bytes, renumbered});
    CObList mine;
    EXPECT_EQ(CArchiveException::genericException,
              ArchiveCause([&] { Load(bytes, [&](CArchive& ar) { mine.Serialize(ar); }); }));
    ASSERT_EQ(1, mine.GetCount());
    EXPECT_EQ(1, ArchiveRecord::s_live);
    EXPECT_EQ(0, static_cast<ArchiveRecord*>(mine.GetHead())->number);
    delete mine.RemoveHead();
    EXPECT_EQ(0, ArchiveRecord::s_live);
}

// Storing refuses the same depth, so that no archive is written that loading would refuse.
TEST(CArchive, StoringRefusesNestingDeeperThanTheBound) {
    const int bound = CArchive::kMaxObjectDepth;
    for (int lists : {bound - 1, bound}) {
        SCOPED_TRACE(lists);
        std::vector<std::unique_ptr<CObList>> chain;
        std::vector<std::unique_ptr<ArchiveRecord>> records;
        for (int level = 1; level <= lists; ++level) {
            chain.emplace_back(new CObList);
            records.emplace_back(new ArchiveRecord(level, "r"));
            chain.back()->AddTail(records.back().get());
            if (level > 1) chain[level - 2]->AddTail(chain.back().get());
        }
        const int expected = lists < CArchive::kMaxObjectDepth ? -1 : CArchiveException::genericException;
        Bytes stored;
        EXPECT_EQ(expected, ArchiveCause([&] { stored = Store([&](CArchive& ar) { ar << chain[0].get(); }); }));
        if (expected == -1) {
            EXPECT_EQ(NestedLists(lists), stored);
        }
        for (auto& list : chain) list->RemoveAll();
    }
}

TEST(CArchiveLoad, LongestClassNameIsAccepted) {
    SixtyFour object;
    Bytes stored = Store([&](CArchive& ar) { ar << &object; });
    ASSERT_EQ(6u + 64u, stored.size());
    EXPECT_EQ(Join({{0xFF, 0xFF, 0x01, 0x00, 0x40, 0x00}, Text(SixtyFour::GetThisClass()->m_lpszClassName)}),
              stored);
    CObject* loaded = nullptr;
    Load(stored, [&](CArchive& ar) { loaded = ar.ReadNewObject(RUNTIME_CLASS(SixtyFour)); });
    std::unique_ptr<CObject> owner(loaded);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(RUNTIME_CLASS(SixtyFour), loaded->GetRuntimeClass());
}

// Every prefix of a valid list is refused as cut short; the records complete before the cut
// stay in the list, and the record cut in half is deleted.
TEST(CArchiveLoad, CutShortAtEveryByteIsEndOfFile) {
    ArchiveRecord first(1, "first");
    ArchiveRecord second(2, Pattern(300));  // a 16-bit string length to cut through
    CObList one;
    one.AddTail(&first);
    const size_t firstEnds = Store([&](CArchive& ar) { one.Serialize(ar); }).size();
    CObList two;
    two.AddTail(&first);
    two.AddTail(&second);
    const Bytes whole = Store([&](CArchive& ar) { two.Serialize(ar); });
    ASSERT_GT(whole.size(), firstEnds);

    for (int bufferSize : {3, 4096}) {
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            SCOPED_TRACE("buffer " + std::to_string(bufferSize) + ", " + std::to_string(cut) +
                         " bytes");
            RecordList list;
            Bytes prefix(whole.begin(), whole.begin() + cut);
            EXPECT_EQ(CArchiveException::endOfFile,
                      ArchiveCause([&] { Load(prefix, [&](CArchive& ar) { list.Serialize(ar); }, bufferSize); }));
            EXPECT_EQ(cut >= firstEnds ? 1 : 0, list.GetCount());
            EXPECT_EQ(2 + list.GetCount(), ArchiveRecord::s_live);
            if (HasFailure()) return;
        }
    }
    RecordList list;
    Load(whole, [&](CArchive& ar) { list.Serialize(ar); });
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(Pattern(300), static_cast<ArchiveRecord*>(list.GetTail())->text);
}

// The private memory committed in this process now, from a walk of its address space.
ULONGLONG CommittedBytes() {
    ULONGLONG total = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// The file calls the archive makes while it reads, each taking a measurement: whatever the
// archive had allocated on the strength of a length is alive at one of them.
ULONGLONG g_mostCommitted = 0;
int g_measurements = 0;

void Measure() {
    ULONGLONG now = CommittedBytes();
    if (now > g_mostCommitted) g_mostCommitted = now;
    ++g_measurements;
}

BOOL WINAPI MeasuringRead(HANDLE h, LPVOID data, DWORD count, LPDWORD got, LPOVERLAPPED ov) {
    Measure();
    return ReadFile(h, data, count, got, ov);
}

BOOL WINAPI MeasuringSize(HANDLE h, PLARGE_INTEGER size) {
    Measure();
    return GetFileSizeEx(h, size);
}

BOOL WINAPI MeasuringSeek(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD how) {
    Measure();
    return SetFilePointerEx(h, to, at, how);
}

// A length field claims up to 4 GiB of a file that holds a few bytes: the archive must see
// that before it allocates anything for the string.
TEST(CArchiveMemory, HugeStringLengthAllocatesNothing) {
    for (DWORD length : {0x10000000ul, 0x7FFFFFBFul, 0xFFFFFFFFul}) {
        SCOPED_TRACE(std::to_string(length));
        Bytes bytes = Join({{0xFF, 0xFF, 0xFF}, Le32(length), Text("short")});
        WriteBytes(kFileName, bytes);
        CFileOsCalls calls = CFile::DefaultOsCalls();
        calls.readFile = &MeasuringRead;
        calls.getFileSizeEx = &MeasuringSize;
        calls.setFilePointerEx = &MeasuringSeek;
        const ULONGLONG before = CommittedBytes();
        g_mostCommitted = before;
        g_measurements = 0;
        {
            const mendwell::ScopedTableOverride<CFileOsCalls> measuring(&CFile::ExchangeOsCalls,
                                                                        calls);
            EXPECT_EQ(CArchiveException::endOfFile, ArchiveCause([&] {
                          CFile file(kFileName, CFile::modeRead);
                          CArchive ar(&file, CArchive::load, 4);  // the length outruns the buffer
                          CString text;
                          ar >> text;
                      }));
        }
        EXPECT_GT(g_measurements, 1);
        EXPECT_LT(g_mostCommitted - before, ULONGLONG(64) << 20);
    }
}

TEST(CArchive, WrongDirectionAndUseAfterCloseAreRefused) {
    ArchiveRecord record(1, "a");
    Bytes stored = Store([&](CArchive& ar) {
        BYTE b;
        EXPECT_EQ(CArchiveException::writeOnly, ArchiveCause([&] { ar >> b; }));
        EXPECT_EQ(CArchiveException::writeOnly, ArchiveCause([&] { ar.ReadObject(nullptr); }));
        EXPECT_EQ(CArchiveException::writeOnly, ArchiveCause([&] { ar.ReadCount(); }));
        ar << BYTE(7);
    });
    EXPECT_EQ(Bytes{7}, stored);

    Load(stored, [&](CArchive& ar) {
        EXPECT_EQ(CArchiveException::readOnly, ArchiveCause([&] { ar << BYTE(1); }));
        EXPECT_EQ(CArchiveException::readOnly, ArchiveCause([&] { ar << &record; }));
        EXPECT_EQ(CArchiveException::readOnly, ArchiveCause([&] { ar << CString("x"); }));
        EXPECT_TRUE(ar.IsLoading());
        EXPECT_FALSE(ar.IsStoring());
    });

    CFile file(kFileName, CFile::modeCreate | CFile::modeReadWrite);
    CArchive ar(&file, CArchive::store);
    EXPECT_TRUE(ar.IsStoring());
    ar << BYTE(1);
    ar.Close();
    EXPECT_EQ(nullptr, ar.GetFile());
    ar.Close();  // a second Close does nothing
    ar.Abort();
    EXPECT_EQ(CArchiveException::genericException, ArchiveCause([&] { ar << BYTE(2); }));
    EXPECT_EQ(1u, file.GetLength());
    EXPECT_TRUE(file.IsOpen());  // the archive does not close its file
}

TEST(CArchive, StoringRefusesClassesThatCouldNotBeLoaded) {
    CreatableOnly notSerializable;
    SixtyFive longName;
    struct Row {
        const char* what;
        const CObject* object;
    };
    const Row rows[] = {
        {"no schema", &notSerializable},
        {"name of 65 bytes", &longName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes stored;
        EXPECT_EQ(CArchiveException::badClass, ArchiveCause([&] {
                      stored = Store([&](CArchive& ar) { ar << BYTE(9) << row.object; });
                  }));
        EXPECT_EQ(Bytes{}, FileBytes(kFileName));  // not even the byte before: never closed
    }
}

// An archive dropped without Close (as when an exception passes) writes nothing more.
TEST(CArchive, DestroyedWithoutCloseWritesNothingMore) {
    CFile file(kFileName, CFile::modeCreate | CFile::modeReadWrite);
    {
        CArchive ar(&file, CArchive::store, 16);
        ar.Write("0123456789ABCDEF", 16);  // fills the buffer exactly
        ar.Write("xyz", 3);                 // sends the full buffer on, keeps "xyz"
    }
    EXPECT_EQ(16u, file.GetLength());
}

// Flush on a loading archive hands the read-ahead back, so that the file's position is the
// archive's: what follows in the file can be read by other means.
TEST(CArchive, FlushWhileLoadingRewindsTheReadAhead) {
    WriteBytes(kFileName, Text("0123456789"));
    CFile file(kFileName, CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    char three[3];
    ASSERT_EQ(3u, ar.Read(three, 3));
    ar.Flush();
    EXPECT_EQ(3u, file.GetPosition());
    char rest[8] = {};
    EXPECT_EQ(7u, ar.Read(rest, sizeof rest));  // short only at the end of the data
    EXPECT_STREQ("3456789", rest);
}

}  // namespace
