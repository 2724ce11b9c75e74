#include "afx/CArchive.h"

#include "afx/CObList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const WORD kNullTag = 0x0000;
const WORD kNewClassTag = 0xFFFF;
const WORD kClassTagBit = 0x8000;
const WORD kBigTag = 0x7FFF;                // a 32-bit index follows
const DWORD kBigClassTagBit = 0x80000000;
const DWORD kLargestIndex = 0x7FFFFFFE;     // still writable with the class bit added
const WORD kExtendedCount = 0xFFFF;
const BYTE kLongString = 0xFF;              // a 16-bit length follows
const WORD kWideStringMarker = 0xFFFE;      // never a length; marks text this archive lacks
const WORD kExtendedString = 0xFFFF;        // a 32-bit length follows
const WORD kLongestShortString = 0xFFFD;
const UINT kLongestClassName = 64;

}  // namespace

// What the archive remembers of what went by: storing, the number given to each class and
// object written; loading, what each number stands for (entry 0, the null tag, stays empty).
struct CArchive::Maps {
    struct Loaded {
        const CRuntimeClass* runtimeClass;  // set for a class
        CObject* object;                    // set for an object; null once it failed to load
    };
    std::unordered_map<const CRuntimeClass*, DWORD> storedClasses;
    std::unordered_map<const CObject*, DWORD> storedObjects;
    std::vector<Loaded> loaded{Loaded{nullptr, nullptr}};
};

struct CArchive::Tag {
    enum Kind { null, object, knownClass, newClass } kind;
    DWORD index;
};

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer, UINT loaded)
    : m_file(file),
      m_mode((mode & load) ? load : store),
      m_bufferSize(bufferSize < 1 ? 1u : static_cast<UINT>(bufferSize)),
      m_data(nullptr),
      m_pos(0),
      m_end(0),
      m_nextIndex(1),
      m_depth(0) {
    try {
        if (!buffer) m_buffer.reset(new BYTE[m_bufferSize]);
        m_data = buffer ? static_cast<BYTE*>(buffer) : m_buffer.get();
        if (buffer && m_mode == load) m_end = loaded < m_bufferSize ? loaded : m_bufferSize;
        m_maps.reset(new Maps);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

CArchive::~CArchive() { Abort(); }

BOOL CArchive::IsLoading() const { return m_mode == load; }

BOOL CArchive::IsStoring() const { return m_mode == store; }

CFile* CArchive::GetFile() const { return m_file; }

void CArchive::Flush() {
    if (!m_file) return;
    if (IsStoring()) {
        WriteBuffer();
        m_file->Flush();
    } else if (m_pos < m_end) {
        m_file->Seek(-static_cast<LONGLONG>(m_end - m_pos), CFile::current);
        m_pos = m_end = 0;
    }
}

void CArchive::Close() {
    if (!m_file) return;
    try {
        Flush();
    } catch (...) {
        Detach();
        throw;
    }
    Detach();
}

void CArchive::Abort() { Detach(); }

void CArchive::Detach() {
    m_file = nullptr;
    m_pos = m_end = 0;
    m_nextIndex = 1;
    m_depth = 0;
    if (m_maps) {
        m_maps->storedClasses.clear();
        m_maps->storedObjects.clear();
        m_maps->loaded.resize(1);
    }
}

void CArchive::Write(const void* buffer, UINT count) {
    // Most values are a few bytes that fit the buffer: gathered at once.
    if (m_file && m_mode == store && count <= m_bufferSize - m_end) {
        std::memcpy(m_data + m_end, buffer, count);
        m_end += count;
        return;
    }
    CheckStoring();
    const BYTE* from = static_cast<const BYTE*>(buffer);
    while (count > 0) {
        if (m_end == 0 && count >= m_bufferSize) {
            m_file->Write(from, count);  // too big to gather: straight to the file
            return;
        }
        UINT room = m_bufferSize - m_end;
        if (room == 0) {
            WriteBuffer();
            continue;
        }
        UINT n = count < room ? count : room;
        std::memcpy(m_data + m_end, from, n);
        m_end += n;
        from += n;
        count -= n;
    }
}

UINT CArchive::Read(void* buffer, UINT count) {
    // Most values are a few bytes already read ahead: handed out at once.
    if (m_file && m_mode == load && count <= m_end - m_pos) {
        std::memcpy(buffer, m_data + m_pos, count);
        m_pos += count;
        return count;
    }
    CheckLoading();
    BYTE* to = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_pos == m_end) {
            UINT rest = count - done;
            if (rest >= m_bufferSize) {  // too big to read ahead: straight from the file
                done += m_file->Read(to + done, rest);
                break;
            }
            if (!FillBuffer()) break;
        }
        UINT available = m_end - m_pos;
        UINT n = count - done < available ? count - done : available;
        std::memcpy(to + done, m_data + m_pos, n);
        m_pos += n;
        done += n;
    }
    return done;
}

void CArchive::WriteBuffer() {
    if (m_end == 0) return;
    m_file->Write(m_data, m_end);  // raises with the bytes kept in the buffer
    m_end = 0;
}

bool CArchive::FillBuffer() {
    UINT got = m_file->Read(m_data, m_bufferSize);
    m_pos = 0;
    m_end = got;
    return got > 0;
}

void CArchive::ReadExact(void* buffer, UINT count) {
    if (Read(buffer, count) != count) Throw(CArchiveException::endOfFile);
}

// A length read from the data is believed only when the data still holds that many bytes.
void CArchive::RequireAvailable(ULONGLONG count) {
    ULONGLONG buffered = m_end - m_pos;
    if (count <= buffered) return;
    ULONGLONG length = m_file->GetLength();
    ULONGLONG position = m_file->GetPosition();
    ULONGLONG inFile = length > position ? length - position : 0;
    if (count > buffered + inFile) Throw(CArchiveException::endOfFile);
}

void CArchive::CheckStoring() const {
    if (!m_file) Throw(CArchiveException::genericException);
    if (!IsStoring()) Throw(CArchiveException::readOnly);
}

void CArchive::CheckLoading() const {
    if (!m_file) Throw(CArchiveException::genericException);
    if (!IsLoading()) Throw(CArchiveException::writeOnly);
}

void CArchive::Throw(int cause) const {
    AfxThrowArchiveException(cause, m_file ? m_file->GetFilePath().GetString() : nullptr);
}

// Numbers go out as their bytes in memory: every target of this library is little-endian.
#define AFX_ARCHIVE_NUMBER(type)                     \
    CArchive& CArchive::operator<<(type value) {     \
        Write(&value, sizeof value);                 \
        return *this;                                \
    }                                                \
    CArchive& CArchive::operator>>(type& value) {    \
        type read;                                   \
        ReadExact(&read, sizeof read);               \
        value = read;                                \
        return *this;                                \
    }

AFX_ARCHIVE_NUMBER(BYTE)
AFX_ARCHIVE_NUMBER(WORD)
AFX_ARCHIVE_NUMBER(short)
AFX_ARCHIVE_NUMBER(int)
AFX_ARCHIVE_NUMBER(UINT)
AFX_ARCHIVE_NUMBER(LONG)
AFX_ARCHIVE_NUMBER(DWORD)
AFX_ARCHIVE_NUMBER(LONGLONG)
AFX_ARCHIVE_NUMBER(ULONGLONG)
AFX_ARCHIVE_NUMBER(float)
AFX_ARCHIVE_NUMBER(double)

#undef AFX_ARCHIVE_NUMBER

CArchive& CArchive::operator<<(const CString& value) {
    CheckStoring();
    int length = value.GetLength();
    // The prefix is gathered first and written in one piece.
    BYTE prefix[7];
    UINT prefixLength = 0;
    auto put = [&](const void* bytes, UINT count) {
        std::memcpy(prefix + prefixLength, bytes, count);
        prefixLength += count;
    };
    if (length < kLongString) {
        const BYTE shortLength = static_cast<BYTE>(length);
        put(&shortLength, 1);
    } else if (length <= kLongestShortString) {
        const WORD longLength = static_cast<WORD>(length);
        put(&kLongString, 1);
        put(&longLength, 2);
    } else {
        const DWORD extendedLength = static_cast<DWORD>(length);
        put(&kLongString, 1);
        put(&kExtendedString, 2);
        put(&extendedLength, 4);
    }
    Write(prefix, prefixLength);
    Write(value.GetString(), static_cast<UINT>(length));
    return *this;
}

CArchive& CArchive::operator>>(CString& value) {
    CheckLoading();
    BYTE shortLength;
    *this >> shortLength;
    DWORD length = shortLength;
    if (shortLength == kLongString) {
        WORD longLength;
        *this >> longLength;
        length = longLength;
        if (longLength == kWideStringMarker) Throw(CArchiveException::genericException);
        if (longLength == kExtendedString) *this >> length;
    }
    RequireAvailable(length);
    if (length > static_cast<DWORD>(INT_MAX - 64)) AfxThrowMemoryException();
    CString read;
    if (length > 0) {
        char* chars = read.GetBuffer(static_cast<int>(length));
        ReadExact(chars, length);
        read.ReleaseBuffer(static_cast<int>(length));
    }
    value = std::move(read);
    return *this;
}

void CArchive::WriteCount(DWORD count) {
    if (count < kExtendedCount) {
        *this << static_cast<WORD>(count);
    } else {
        *this << kExtendedCount << count;
    }
}

DWORD CArchive::ReadCount() {
    WORD shortCount;
    *this >> shortCount;
    if (shortCount != kExtendedCount) return shortCount;
    DWORD count;
    *this >> count;
    return count;
}

DWORD CArchive::NextIndex() {
    if (m_nextIndex > kLargestIndex) Throw(CArchiveException::genericException);
    return m_nextIndex++;
}

void CArchive::WriteIndexTag(DWORD index, bool isClass) {
    if (index < kBigTag) {
        *this << static_cast<WORD>(isClass ? (kClassTagBit | index) : index);
    } else {
        *this << kBigTag << (isClass ? (kBigClassTagBit | index) : index);
    }
}

void CArchive::WriteClass(const CRuntimeClass* runtimeClass) {
    CheckStoring();
    if (!runtimeClass) Throw(CArchiveException::badClass);
    auto known = m_maps->storedClasses.find(runtimeClass);
    if (known != m_maps->storedClasses.end()) {
        WriteIndexTag(known->second, true);
        return;
    }
    // Refused here what loading would refuse, so that no archive is written unreadable.
    size_t nameLength = std::strlen(runtimeClass->m_lpszClassName);
    if (runtimeClass->m_wSchema >= AFX_NO_SCHEMA || !runtimeClass->m_pfnCreateObject ||
        nameLength > kLongestClassName) {
        Throw(CArchiveException::badClass);
    }
    DWORD index = NextIndex();
    try {
        m_maps->storedClasses.emplace(runtimeClass, index);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    *this << kNewClassTag << static_cast<WORD>(runtimeClass->m_wSchema)
          << static_cast<WORD>(nameLength);
    Write(runtimeClass->m_lpszClassName, static_cast<UINT>(nameLength));
}

namespace {

// Counts one object as being read or written for the span of its Serialize.
class DepthScope {
public:
    explicit DepthScope(UINT& depth) noexcept : m_depth(depth) { ++m_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    ~DepthScope() { --m_depth; }

private:
    UINT& m_depth;
};

}  // namespace

// Refuses an object that would lie deeper than kMaxObjectDepth, before anything is made for it.
void CArchive::EnterObject() {
    if (m_depth >= kMaxObjectDepth) Throw(CArchiveException::genericException);
}

void CArchive::WriteObject(const CObject* object) {
    CheckStoring();
    if (!object) {
        *this << kNullTag;
        return;
    }
    auto known = m_maps->storedObjects.find(object);
    if (known != m_maps->storedObjects.end()) {
        WriteIndexTag(known->second, false);
        return;
    }
    EnterObject();
    WriteClass(object->GetRuntimeClass());
    // Numbered before its body, so that the body may refer back to the object itself.
    DWORD index = NextIndex();
    try {
        m_maps->storedObjects.emplace(object, index);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    DepthScope depth(m_depth);
    const_cast<CObject*>(object)->Serialize(*this);
}

CArchive& CArchive::operator<<(const CObject* object) {
    WriteObject(object);
    return *this;
}

CArchive::Tag CArchive::ReadTag() {
    WORD word;
    *this >> word;
    if (word == kNullTag) return Tag{Tag::null, 0};
    if (word == kNewClassTag) return Tag{Tag::newClass, 0};
    if (word == kBigTag) {
        DWORD big;
        *this >> big;
        if (big & kBigClassTagBit) return Tag{Tag::knownClass, big & ~kBigClassTagBit};
        return Tag{Tag::object, big};
    }
    if (word & kClassTagBit) return Tag{Tag::knownClass, static_cast<DWORD>(word & ~kClassTagBit)};
    return Tag{Tag::object, word};
}

const CRuntimeClass* CArchive::ReadClassDescription() {
    WORD schema;
    WORD nameLength;
    *this >> schema >> nameLength;
    if (nameLength > kLongestClassName) Throw(CArchiveException::badClass);
    char name[kLongestClassName + 1];
    ReadExact(name, nameLength);
    name[nameLength] = '\0';
    // A zero inside the name would let a longer stored name match a shorter class's.
    if (std::memchr(name, '\0', nameLength)) Throw(CArchiveException::badClass);
    const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name);
    if (!runtimeClass || runtimeClass->m_wSchema == AFX_NO_SCHEMA ||
        !runtimeClass->m_pfnCreateObject) {
        Throw(CArchiveException::badClass);
    }
    if (schema != runtimeClass->m_wSchema) Throw(CArchiveException::badSchema);
    Remember(runtimeClass, nullptr);
    return runtimeClass;
}

// Loading numbers what it reads by its place in `loaded`, which starts with the null entry.
void CArchive::Remember(const CRuntimeClass* runtimeClass, CObject* object) {
    if (m_maps->loaded.size() > kLargestIndex) Throw(CArchiveException::genericException);
    try {
        m_maps->loaded.push_back(Maps::Loaded{runtimeClass, object});
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

const CRuntimeClass* CArchive::LoadedClass(DWORD index) const {
    const std::vector<Maps::Loaded>& loaded = m_maps->loaded;
    if (index >= loaded.size() || !loaded[index].runtimeClass) Throw(CArchiveException::badIndex);
    return loaded[index].runtimeClass;
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema) {
    CheckLoading();
    Tag tag = ReadTag();
    const CRuntimeClass* runtimeClass = nullptr;
    if (tag.kind == Tag::newClass) {
        runtimeClass = ReadClassDescription();
    } else if (tag.kind == Tag::knownClass) {
        runtimeClass = LoadedClass(tag.index);
    } else {
        Throw(CArchiveException::badIndex);
    }
    if (requested && !runtimeClass->IsDerivedFrom(requested)) Throw(CArchiveException::badClass);
    if (schema) *schema = runtimeClass->m_wSchema;
    return runtimeClass;
}

CObject* CArchive::ReadObjectAfter(const Tag& tag, const CRuntimeClass* requested) {
    EnterObject();
    const CRuntimeClass* runtimeClass =
        tag.kind == Tag::newClass ? ReadClassDescription() : LoadedClass(tag.index);
    if (requested && !runtimeClass->IsDerivedFrom(requested)) Throw(CArchiveException::badClass);
    CObject* object = nullptr;
    try {
        object = runtimeClass->CreateObject();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    if (!object) Throw(CArchiveException::badClass);
    // Numbered before its body is read, as it was before its body was written.
    size_t index = m_maps->loaded.size();
    try {
        Remember(nullptr, object);
        DepthScope depth(m_depth);
        object->Serialize(*this);
    } catch (...) {
        // A reference to the half-made object, should anything read on, finds nothing.
        if (index < m_maps->loaded.size()) m_maps->loaded[index].object = nullptr;
        FreeAbandonedList(object, index);
        delete object;
        throw;
    }
    return object;
}

// `object`, numbered `index`, failed to load and is about to be deleted. A list does not own
// its elements, so the ones this archive made while reading it (numbered after it) would be
// lost with it: they are deleted here, nested lists with their own, and forgotten so that
// nothing deletes or returns them again. Elements that refer back to objects made before the
// list belong elsewhere and are left alone. The list is emptied first, so that a list class
// that owns its elements does not delete them a second time. Nothing else is touched; if no
// memory is left for the bookkeeping, the elements are left as they are.
void CArchive::FreeAbandonedList(CObject* object, size_t index) noexcept {
    if (!object->IsKindOf(RUNTIME_CLASS(CObList))) return;
    std::vector<Maps::Loaded>& loaded = m_maps->loaded;
    // The objects made after the list, by address, with their numbers.
    std::vector<std::pair<CObject*, size_t>> made;
    try {
        for (size_t i = index + 1; i < loaded.size(); ++i) {
            if (loaded[i].object) made.emplace_back(loaded[i].object, i);
        }
    } catch (...) {
        return;
    }
    std::sort(made.begin(), made.end());
    // Takes `element` over when it was made after the list and not yet freed: forgets it and
    // answers true.
    auto takeOver = [&](CObject* element) {
        auto found = std::lower_bound(made.begin(), made.end(), std::make_pair(element, size_t(0)));
        if (found == made.end() || found->first != element || !loaded[found->second].object) {
            return false;
        }
        loaded[found->second].object = nullptr;
        return true;
    };
    // Depth first without recursion: the lists still being emptied, innermost last. The
    // archive refused anything nested deeper than kMaxObjectDepth, so the stack never grows
    // past its reserve.
    std::vector<CObList*> lists;
    try {
        lists.reserve(kMaxObjectDepth + 1);
    } catch (...) {
        return;
    }
    CObList* const root = static_cast<CObList*>(object);
    lists.push_back(root);
    while (!lists.empty()) {
        CObList* list = lists.back();
        if (list->IsEmpty()) {
            lists.pop_back();
            if (list != root) delete list;
            continue;
        }
        CObject* element = list->RemoveHead();
        if (!element || !takeOver(element)) continue;
        if (element->IsKindOf(RUNTIME_CLASS(CObList)) && lists.size() < lists.capacity()) {
            lists.push_back(static_cast<CObList*>(element));  // deleted once emptied
        } else {
            delete element;
        }
    }
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) {
    CheckLoading();
    Tag tag = ReadTag();
    if (tag.kind == Tag::null) return nullptr;
    if (tag.kind == Tag::object) {
        const std::vector<Maps::Loaded>& loaded = m_maps->loaded;
        if (tag.index >= loaded.size() || !loaded[tag.index].object) {
            Throw(CArchiveException::badIndex);
        }
        CObject* object = loaded[tag.index].object;
        if (requested && !object->IsKindOf(requested)) Throw(CArchiveException::badClass);
        return object;
    }
    return ReadObjectAfter(tag, requested);
}

CObject* CArchive::ReadNewObject(const CRuntimeClass* requested) {
    CheckLoading();
    Tag tag = ReadTag();
    if (tag.kind == Tag::null || tag.kind == Tag::object) Throw(CArchiveException::badIndex);
    return ReadObjectAfter(tag, requested);
}

CArchive& CArchive::operator>>(CObject*& object) {
    object = ReadObject(nullptr);
    return *this;
}

CArchive& CArchive::operator>>(const CObject*& object) {
    object = ReadObject(nullptr);
    return *this;
}
