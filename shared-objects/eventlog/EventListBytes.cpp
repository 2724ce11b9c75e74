#include "EventListBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Atom_ID_Info.h"
#include "ID_Info.h"
#include "afx/CException.h"

namespace {

// The archive's forms (afx/CArchive.h): a string's length below 255 takes one byte, up to
// 65,533 the byte 0xFF and 16 bits, longer 0xFF, 0xFFFF and 32 bits; a count below 0xFFFF
// takes 16 bits, otherwise 0xFFFF and 32 bits.
const int kLongString = 0xFF;
const int kLongestShortString = 0xFFFD;
const DWORD kExtendedCount = 0xFFFF;
const WORD kNewClassTag = 0xFFFF;
const WORD kFirstClassTag = 0x8001;  // the class-tag bit and index 1, the first thing numbered

size_t StringSize(const CString& text) {
    const size_t length = static_cast<size_t>(text.GetLength());
    if (length < kLongString) return 1 + length;
    if (length <= kLongestShortString) return 3 + length;
    return 7 + length;
}

class Output {
public:
    explicit Output(BYTE* at) : m_at(at) {}
    void Bytes(const void* bytes, size_t count) {
        std::memcpy(m_at, bytes, count);
        m_at += count;
    }
    void Word(WORD value) { Bytes(&value, 2); }  // every target is little-endian
    void Long(DWORD value) { Bytes(&value, 4); }
    void Text(const CString& text) {
        const int length = text.GetLength();
        if (length < kLongString) {
            *m_at++ = static_cast<BYTE>(length);
        } else if (length <= kLongestShortString) {
            *m_at++ = kLongString;
            Word(static_cast<WORD>(length));
        } else {
            *m_at++ = kLongString;
            Word(0xFFFF);
            Long(static_cast<DWORD>(length));
        }
        Bytes(text.GetString(), static_cast<size_t>(length));
    }
private:
    BYTE* m_at;
};

}  // namespace

// ID_Info lets this class read its ID text as it stands (GetID would recompute it), since
// the file keeps the text as Serialize writes it, stale or not.
struct EventListBytesAccess {
    static const CString& IdText(const ID_Info& id) { return id.m_idText; }
};

namespace {

// The record's texts in the order of its body, the identifiers' numbers, its event type.
struct Body {
    const CString* texts[9];
    int numbers[3];
    LONG eventType;
};

Body BodyOf(EventObject& record) {
    Atom_ID_Info& ids = record.GetAtomIDInfo();
    ID_Info* three[3] = {&ids.GetQuestionID(), &ids.GetActionID(), &ids.GetProblemID()};
    Body body;
    for (int i = 0; i < 3; ++i) {
        body.texts[2 * i] = &EventListBytesAccess::IdText(*three[i]);
        body.texts[2 * i + 1] = &three[i]->category();
        body.numbers[i] = three[i]->theNumber();
    }
    body.texts[6] = &record.GetTimeDate();
    body.texts[7] = &record.GetEventObjectDescription();
    body.texts[8] = &record.GetMoreInfo();
    body.eventType = static_cast<LONG>(record.GetEventType());
    return body;
}

}  // namespace

EventListBytes::EventListBytes(const std::vector<EventObject*>& records) {
    if (records.empty()) return;
    const CRuntimeClass* runtimeClass = RUNTIME_CLASS(EventObject);
    const size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
    const size_t count = records.size();

    // The records and their texts lie in heap blocks of their own: the first pass gathers
    // where each record's parts are and sums the sizes, fetching the record two ahead and
    // its texts' lengths (at the head of each text's block) meanwhile, so that it seldom
    // waits on memory; the second writes from what the first brought into the cache.
    std::vector<Body> bodies;
    try {
        bodies.resize(count);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    auto fetch = [&](size_t i) {
        const char* record = reinterpret_cast<const char*>(records[i]);
        for (size_t line = 0; line < sizeof(EventObject); line += 64) __builtin_prefetch(record + line);
    };
    auto gather = [&](size_t i) {
        bodies[i] = BodyOf(*records[i]);
        for (const CString* text : bodies[i].texts) __builtin_prefetch(text->GetString() - sizeof(int));
    };
    for (size_t i = 0; i < count && i < 4; ++i) fetch(i);
    for (size_t i = 0; i < count && i < 2; ++i) gather(i);
    size_t size = (count < kExtendedCount ? 2 : 6) + 6 + nameLength + 2 * (count - 1);
    for (size_t i = 0; i < count; ++i) {
        if (i + 4 < count) fetch(i + 4);
        if (i + 2 < count) gather(i + 2);
        for (const CString* text : bodies[i].texts) size += StringSize(*text);
        size += 3 * 4 + 4;
    }
    EventLogScratch* scratch = new (std::nothrow) EventLogScratch(size);
    if (!scratch) AfxThrowMemoryException();
    m_bytes.reset(scratch);
    m_size = size;

    Output out(scratch->Data());
    if (count < kExtendedCount) {
        out.Word(static_cast<WORD>(count));
    } else {
        out.Word(static_cast<WORD>(kExtendedCount));
        out.Long(static_cast<DWORD>(count));
    }
    for (size_t i = 0; i < count; ++i) {
        if (i == 0) {
            out.Word(kNewClassTag);
            out.Word(static_cast<WORD>(runtimeClass->m_wSchema));
            out.Word(static_cast<WORD>(nameLength));
            out.Bytes(runtimeClass->m_lpszClassName, nameLength);
        } else {
            out.Word(kFirstClassTag);
        }
        const Body& body = bodies[i];
        for (int id = 0; id < 3; ++id) {
            out.Text(*body.texts[2 * id]);
            out.Text(*body.texts[2 * id + 1]);
            out.Long(static_cast<DWORD>(body.numbers[id]));
        }
        for (int t = 6; t < 9; ++t) out.Text(*body.texts[t]);
        out.Long(static_cast<DWORD>(body.eventType));
    }
}

bool EventListBytes::Distinct(const std::vector<EventObject*>& sorted) {
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
