#pragma once

#include <atomic>
#include <utility>

namespace mendwell {

// One replaceable operating-system call of a module (a function pointer), or one table of
// such calls (a pointer to a constant table): the real one unless a test or a benchmark has
// put a replacement in place with a ScopedOverride. A module's seams are static objects of its
// own sources; no DLL exports one, so a test reaches the seams of the objects it links (a
// module's `_core` build), never those of a product DLL.
//
//     static mendwell::Seam<MoveFileFunction> s_moveFile;      // in the class
//     mendwell::Seam<MoveFileFunction> Owner::s_moveFile{&MoveFileExA};
//     s_moveFile(from, to, flags);                            // calls what is in place
//
// The constructor is a constant expression: a seam of a table, or of a function of the module
// itself, holds the real one before any code of the module runs; one of a function imported
// from another DLL gets it in the module's static initialisation, as any pointer to it would.
// Reading and replacing are atomic: any thread sees either the call before a replacement or
// the replacement, and a call that has started finishes with the one it read.
template <typename T>
class Seam {
public:
    constexpr explicit Seam(T real) noexcept : m_current(real) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    // What is in place now.
    T get() const noexcept { return m_current.load(std::memory_order_acquire); }
    // Calls what is in place (a function seam).
    template <typename... Args>
    decltype(auto) operator()(Args&&... args) const {
        return get()(std::forward<Args>(args)...);
    }
    // The table in place (a table seam).
    T operator->() const noexcept { return get(); }

    // Puts `replacement` in place and returns what was in place until now. For ScopedOverride.
    T Exchange(T replacement) noexcept {
        return m_current.exchange(replacement, std::memory_order_acq_rel);
    }

private:
    std::atomic<T> m_current;
};

// Puts a replacement in place of a seam's call or table for the object's lifetime, and what
// was in place before it back when it goes: the one shape of every test seam.
//
//     mendwell::ScopedOverride<RenameFunction> refused(FileReplacement::s_renameFile, &Refuse);
//
// A seam of another module is reached through the exchange function it offers (one that puts
// its argument in place and returns what was there), as CFile::ExchangeOsCalls:
//
//     CFileOsCalls calls = CFile::GetOsCalls();
//     calls.writeFile = &FillTheDisk;
//     mendwell::ScopedOverride<const CFileOsCalls*> full(&CFile::ExchangeOsCalls, &calls);
//
// The replacement holds for every thread of the module: make the object before the threads
// that are to see it start, and let it go after they have ended (or no longer make the call).
// Objects nest, the inner one going first. A replaced table must outlive the object and stay
// unchanged while it is in place, with every entry set.
template <typename T>
class ScopedOverride {
public:
    using Exchanger = T (*)(T);

    ScopedOverride(Seam<T>& seam, T replacement) noexcept
        : m_seam(&seam), m_exchange(nullptr), m_previous(seam.Exchange(replacement)) {}
    ScopedOverride(Exchanger exchange, T replacement) noexcept
        : m_seam(nullptr), m_exchange(exchange), m_previous(exchange(replacement)) {}
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;
    ~ScopedOverride() {
        if (m_seam) {
            m_seam->Exchange(m_previous);
        } else {
            m_exchange(m_previous);
        }
    }

    // What was in place when the object was made, and comes back when it goes: a replacement
    // may pass a call on to it.
    T previous() const noexcept { return m_previous; }

private:
    Seam<T>* const m_seam;
    const Exchanger m_exchange;
    const T m_previous;
};

// A ScopedOverride of a table seam that keeps its own copy of the table, so that nothing else
// has to outlive it; usually the table in place with one entry replaced:
//
//     mendwell::ScopedTableOverride<CFileOsCalls> noFlush(
//         &CFile::ExchangeOsCalls,
//         mendwell::WithEntry(CFile::GetOsCalls(), &CFileOsCalls::flushFileBuffers, &NoFlush));
template <typename Table>
class ScopedTableOverride {
public:
    ScopedTableOverride(Seam<const Table*>& seam, const Table& table) noexcept
        : m_table(table), m_override(seam, &m_table) {}
    ScopedTableOverride(typename ScopedOverride<const Table*>::Exchanger exchange,
                        const Table& table) noexcept
        : m_table(table), m_override(exchange, &m_table) {}

    // The table in place while the object lives.
    const Table& table() const noexcept { return m_table; }

private:
    const Table m_table;
    const ScopedOverride<const Table*> m_override;
};

// `table` with its entry `entry` replaced by `replacement`.
template <typename Table, typename Entry, typename Replacement>
Table WithEntry(Table table, Entry Table::*entry, Replacement replacement) noexcept {
    table.*entry = replacement;
    return table;
}

}  // namespace mendwell
