#pragma once

#include <memory>

#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CObject.h"
#include "afx/CString.h"

// A buffered stream of values and objects on an open CFile, in one direction: an archive
// either stores (writes) or loads (reads). The byte format is little-endian throughout:
//
//   numbers   their bytes as they are in memory on x86 (BYTE 1, WORD/short 2, int/UINT/LONG/
//             DWORD/float 4, LONGLONG/ULONGLONG/double 8 bytes)
//   count     below 0xFFFF: 16 bits; otherwise 0xFFFF, then 32 bits
//   string    length below 255: one byte; up to 65,533: 0xFF, then 16 bits; longer: 0xFF,
//             0xFFFF, then 32 bits. Then the characters, no terminator. (The 16-bit field
//             never holds 0xFFFE or 0xFFFF, which are markers.)
//   object    null: the tag 0x0000. A class not written before: 0xFFFF, the schema (16
//             bits), the name's length (16 bits), the name (at most 64 bytes, no
//             terminator), then the object's Serialize. A class written before: the tag
//             0x8000 | class index, then the body. An object written before: its index as
//             the tag, no body. Classes and objects share one numbering from 1, in the
//             order they are first written; an index of 0x7FFF or more is written as the
//             tag 0x7FFF followed by 32 bits (with 0x80000000 added for a class index).
//
// Loading trusts nothing it reads. Bad data raises CArchiveException* (endOfFile: the data
// ends early or a length runs past it; badClass: a class name that is unknown, not
// serializable, longer than 64 bytes, or of a class not derived from the one asked for;
// badSchema: a schema other than the class's own; badIndex: a tag naming nothing described
// so far, or the wrong kind of thing) before anything is allocated on the strength of it.
// Using an archive in the wrong direction raises readOnly (storing into a loading archive)
// or writeOnly; using it after Close or Abort raises genericException. Failures of the file
// itself come as the file's CFileException*. After any exception the archive's position in
// the stream is undefined: only Close, Abort or destruction remain useful.
//
// The archive does not own its file, which must stay open until the archive is closed.
// Objects written must stay alive until then too (they are remembered by address, so that
// the same object written twice is stored once). One archive is used by one thread.
class AFX_API CArchive {
public:
    enum Mode { store = 0, load = 1 };
    // How deeply objects may nest, each read or written inside another's Serialize (a list
    // in a list in a list...). A deeper object raises genericException before anything is
    // made for it, so that hostile input cannot exhaust the stack; storing refuses the same
    // depth, so that nothing is written that could not be loaded again.
    enum { kMaxObjectDepth = 128 };

    // `bufferSize` bytes are gathered before each write to the file, or read ahead from it
    // (values below 1 count as 1). Raises CMemoryException* when there is no memory for it.
    // A null file makes an archive that is detached from the start. With `buffer` the
    // archive uses those `bufferSize` bytes (at least 1) instead of its own; they stay the
    // caller's and must outlive the archive. Loading, the first `loaded` of them (at most
    // `bufferSize`) are taken to be the bytes that the caller read from the file just before
    // its position: they are handed out first, then reading goes on from the file.
    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr, UINT loaded = 0);
    // Detaches as Abort does: bytes still in the buffer are NOT written. Call Close to
    // write them and to learn of a failure.
    ~CArchive();

    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const;
    BOOL IsStoring() const;
    // The file; null after Close or Abort.
    CFile* GetFile() const;

    // Storing: writes the buffered bytes to the file, then flushes the file. Loading: moves
    // the file back to the archive's own position, forgetting what was read ahead.
    void Flush();
    // Flushes, then detaches from the file (which stays open). The archive is detached
    // even when the flush raises, so nothing is written twice. Closing twice does nothing.
    void Close();
    // Detaches at once, writing nothing more; never raises.
    void Abort();

    // Raw bytes. Read returns how many it got: fewer than asked only at the end of the data.
    void Write(const void* buffer, UINT count);
    UINT Read(void* buffer, UINT count);

    CArchive& operator<<(BYTE value);
    CArchive& operator<<(WORD value);
    CArchive& operator<<(short value);
    CArchive& operator<<(int value);
    CArchive& operator<<(UINT value);
    CArchive& operator<<(LONG value);
    CArchive& operator<<(DWORD value);
    CArchive& operator<<(LONGLONG value);
    CArchive& operator<<(ULONGLONG value);
    CArchive& operator<<(float value);
    CArchive& operator<<(double value);
    CArchive& operator<<(const CString& value);
    CArchive& operator<<(const CObject* object);  // as WriteObject

    // Each reads exactly its value's bytes or raises endOfFile; the target changes only
    // when the whole value was read.
    CArchive& operator>>(BYTE& value);
    CArchive& operator>>(WORD& value);
    CArchive& operator>>(short& value);
    CArchive& operator>>(int& value);
    CArchive& operator>>(UINT& value);
    CArchive& operator>>(LONG& value);
    CArchive& operator>>(DWORD& value);
    CArchive& operator>>(LONGLONG& value);
    CArchive& operator>>(ULONGLONG& value);
    CArchive& operator>>(float& value);
    CArchive& operator>>(double& value);
    CArchive& operator>>(CString& value);
    CArchive& operator>>(CObject*& object);        // as ReadObject(nullptr)
    CArchive& operator>>(const CObject*& object);  // as ReadObject(nullptr)

    void WriteCount(DWORD count);
    DWORD ReadCount();

    // Writes a null, a reference to an object already written, or the object's class and
    // body. Raises badClass, writing nothing, when the object's class is not serializable
    // (no schema or no way to make one by name) or its name is longer than 64 bytes.
    void WriteObject(const CObject* object);
    // The object that comes next: null for a null tag, the same object again for a
    // reference, else a new object (owned by the caller). `requested`, when not null, is
    // the class the object must be derived from. A new object whose Serialize raises is
    // deleted before the exception goes on; when it is a list (CObList), the elements this
    // archive made while reading it are deleted with it, lists among them with theirs.
    CObject* ReadObject(const CRuntimeClass* requested);
    // As ReadObject, but only a new object is accepted: a null tag or a reference to an
    // earlier object raises badIndex. For lists that own their elements.
    CObject* ReadNewObject(const CRuntimeClass* requested);

    // A class description on its own, numbered with the classes and objects.
    void WriteClass(const CRuntimeClass* runtimeClass);
    // Reads a class description or a class tag; anything else raises badIndex. `schema`
    // receives the class's schema.
    const CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr,
                                   UINT* schema = nullptr);

private:
    struct Maps;
    struct Tag;

    void CheckStoring() const;
    void CheckLoading() const;
    [[noreturn]] void Throw(int cause) const;
    void ReadExact(void* buffer, UINT count);
    void WriteBuffer();
    bool FillBuffer();
    void RequireAvailable(ULONGLONG count);
    DWORD NextIndex();
    void WriteIndexTag(DWORD index, bool isClass);
    Tag ReadTag();
    const CRuntimeClass* ReadClassDescription();
    void Remember(const CRuntimeClass* runtimeClass, CObject* object);
    const CRuntimeClass* LoadedClass(DWORD index) const;
    CObject* ReadObjectAfter(const Tag& tag, const CRuntimeClass* requested);
    void FreeAbandonedList(CObject* object, size_t index) noexcept;
    void EnterObject();
    void Detach();

    CFile* m_file;  // null once detached
    UINT m_mode;
    UINT m_bufferSize;
    std::unique_ptr<BYTE[]> m_buffer;  // the archive's own buffer, unless the caller gave one
    BYTE* m_data;                      // the buffer in use
    UINT m_pos;  // loading: the next byte to hand out
    UINT m_end;  // loading: the end of the bytes read ahead; storing: of those gathered
    DWORD m_nextIndex;  // storing: the number the next new class or object takes
    UINT m_depth;       // objects being read or written, one inside the other
    std::unique_ptr<Maps> m_maps;
};
