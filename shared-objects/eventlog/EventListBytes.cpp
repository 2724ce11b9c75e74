#include "EventListBytes.h"

#include <algorithm>
#include <cstring>

#include "Atom_ID_Info.h"
#include "EventLogScratch.h"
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

// Gathers the bytes into pieces of the size asked for and hands each full one on. The piece
// is the process's spare scratch buffer when it is large enough (a fresh block of a few
// hundred kilobytes would come from the system page by page).
class Output {
public:
    Output(EventListBytes::Sink sink, void* context, size_t pieceSize)
        : m_sink(sink), m_context(context), m_size(pieceSize ? pieceSize : 1), m_piece(m_size) {}
    void Bytes(const void* bytes, size_t count) {
        // Most values are a few bytes that fit the piece: copied at once.
        if (count < m_size - m_used) {
            Copy(m_piece.Data() + m_used, static_cast<const BYTE*>(bytes), count);
            m_used += count;
            return;
        }
        const BYTE* from = static_cast<const BYTE*>(bytes);
        while (count > 0) {
            const size_t room = m_size - m_used;
            const size_t take = count < room ? count : room;
            std::memcpy(m_piece.Data() + m_used, from, take);
            m_used += take;
            from += take;
            count -= take;
            if (m_used == m_size) Hand();
        }
    }
    void Word(WORD value) { Bytes(&value, 2); }  // every target is little-endian
    void Long(DWORD value) { Bytes(&value, 4); }
    void Text(const CString& text) {
        const int length = text.GetLength();
        BYTE prefix[7];
        size_t prefixLength = 0;
        if (length < kLongString) {
            prefix[prefixLength++] = static_cast<BYTE>(length);
        } else if (length <= kLongestShortString) {
            prefix[prefixLength++] = kLongString;
            const WORD shortLength = static_cast<WORD>(length);
            std::memcpy(prefix + prefixLength, &shortLength, 2);
            prefixLength += 2;
        } else {
            prefix[prefixLength++] = kLongString;
            const WORD marker = 0xFFFF;
            std::memcpy(prefix + prefixLength, &marker, 2);
            const DWORD longLength = static_cast<DWORD>(length);
            std::memcpy(prefix + prefixLength + 2, &longLength, 4);
            prefixLength += 6;
        }
        Bytes(prefix, prefixLength);
        Bytes(text.GetString(), static_cast<size_t>(length));
    }
    // Hands on what is gathered (at the end: the last, shorter piece).
    void Hand() {
        if (m_used == 0) return;
        m_sink(m_context, m_piece.Data(), m_used);
        m_used = 0;
    }

private:
    // memcpy, without a call for the short runs that most values and texts are: two copies
    // of a fixed size (which the compiler makes plain loads and stores) that overlap as
    // needed to cover the run.
    static void Copy(BYTE* to, const BYTE* from, size_t count) {
        if (count > 32) {
            std::memcpy(to, from, count);
        } else if (count > 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + count - 16, from + count - 16, 16);
        } else if (count > 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + count - 4, from + count - 4, 4);
        } else {
            for (size_t i = 0; i < count; ++i) to[i] = from[i];
        }
    }

    EventListBytes::Sink m_sink;
    void* m_context;
    size_t m_size;
    EventLogScratch m_piece;
    size_t m_used = 0;
};

// Asks the processor to fetch the memory at `at` ahead of its use. On 32-bit x86 the
// compiler targets processors from before SSE, which have no such hint, and leaves it out:
// there the SSE instruction is given directly, where the processor has SSE.
#if defined(__i386__)
const bool g_hasSse = IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;
inline void Prefetch(const void* at) {
    if (g_hasSse) asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
}
#else
inline void Prefetch(const void* at) { __builtin_prefetch(at); }
#endif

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

void EventListBytes::Write(const std::vector<EventObject*>& records, Sink sink, void* context, size_t pieceSize) {
    if (records.empty()) return;
    const CRuntimeClass* runtimeClass = RUNTIME_CLASS(EventObject);
    const size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
    const size_t count = records.size();
    Output out(sink, context, pieceSize);
    if (count < kExtendedCount) {
        out.Word(static_cast<WORD>(count));
    } else {
        out.Word(static_cast<WORD>(kExtendedCount));
        out.Long(static_cast<DWORD>(count));
    }
    // The records and their texts lie in heap blocks of their own: the record four ahead and
    // the texts of the one two ahead (their lengths at the head of each block) are fetched
    // meanwhile, so that the write seldom waits on memory.
    auto fetchRecord = [&](size_t i) {
        const char* record = reinterpret_cast<const char*>(records[i]);
        for (size_t line = 0; line < sizeof(EventObject); line += 64) Prefetch(record + line);
    };
    for (size_t i = 0; i < count && i < 4; ++i) fetchRecord(i);
    // The bodies of the record being written and of the next two, each taken once.
    Body bodies[3];
    for (size_t i = 0; i < count && i < 2; ++i) bodies[i] = BodyOf(*records[i]);
    for (size_t i = 0; i < count; ++i) {
        if (i + 4 < count) fetchRecord(i + 4);
        if (i + 2 < count) {
            Body& ahead = bodies[(i + 2) % 3];
            ahead = BodyOf(*records[i + 2]);
            for (const CString* text : ahead.texts) Prefetch(text->GetString() - sizeof(int));
        }
        if (i == 0) {
            out.Word(kNewClassTag);
            out.Word(static_cast<WORD>(runtimeClass->m_wSchema));
            out.Word(static_cast<WORD>(nameLength));
            out.Bytes(runtimeClass->m_lpszClassName, nameLength);
        } else {
            out.Word(kFirstClassTag);
        }
        const Body& body = bodies[i % 3];
        for (int id = 0; id < 3; ++id) {
            out.Text(*body.texts[2 * id]);
            out.Text(*body.texts[2 * id + 1]);
            out.Long(static_cast<DWORD>(body.numbers[id]));
        }
        for (int t = 6; t < 9; ++t) out.Text(*body.texts[t]);
        out.Long(static_cast<DWORD>(body.eventType));
    }
    out.Hand();
}

bool EventListBytes::Distinct(const std::vector<EventObject*>& sorted) {
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
