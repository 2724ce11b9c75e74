#pragma once

#include <windows.h>

#include <cstring>

#include "EventLogFileState.h"

// Everything EventLogFileState::Contents holds but the length, fed the file's bytes in pieces
// from its start: the record count (the first two bytes), the quick hash of the bytes after
// it, and when `full` the hash of all the bytes that the marks of pending files keep.
// Internal to Quillet; one user per object.
class EventLogContentsHash {
public:
    explicit EventLogContentsHash(bool full) : m_full(full) {}
    void Add(const BYTE* bytes, size_t count) {
        if (m_full) m_all.Add(bytes, count);
        size_t skip = 0;
        while (m_seen < 2 && skip < count) m_count |= static_cast<WORD>(bytes[skip++] << (8 * m_seen++));
        m_records.Add(bytes + skip, count - skip);
    }
    unsigned long long Records() const { return m_records.Result(); }
    void Fill(EventLogFileState::Contents& contents) const {
        if (m_full) contents.hash = m_all.Result();
        contents.records = m_records.Result();
        contents.count = m_count;
    }

private:
    // The hash of a whole file, kept in the marks of pending files: 64-bit FNV-1a over 8-byte
    // words, the bytes after the last whole word one by one. Any change of the bytes is what
    // must be seen, not an attacker's. Fed in pieces of any size, it gives what one piece would.
    class FileHasher {
    public:
        void Add(const BYTE* bytes, size_t count) {
            size_t i = 0;
            while (m_carry != 0 && i < count) Carry(bytes[i++]);
            for (; i + 8 <= count; i += 8) {
                unsigned long long word;
                memcpy(&word, bytes + i, 8);
                Mix(word);
            }
            while (i < count) Carry(bytes[i++]);
        }
        unsigned long long Result() const {
            unsigned long long hash = m_hash;
            for (unsigned i = 0; i < m_carry; ++i) {
                hash ^= m_tail[i];
                hash *= 1099511628211ULL;
                hash ^= hash >> 32;
            }
            return hash ^ (hash >> 29);
        }

    private:
        void Carry(BYTE byte) {
            m_tail[m_carry++] = byte;
            if (m_carry == 8) {
                unsigned long long word;
                memcpy(&word, m_tail, 8);
                Mix(word);
                m_carry = 0;
            }
        }
        void Mix(unsigned long long value) {
            m_hash ^= value;
            m_hash *= 1099511628211ULL;
            m_hash ^= m_hash >> 32;
        }
        unsigned long long m_hash = 1469598103934665603ULL;
        BYTE m_tail[8] = {};
        unsigned m_carry = 0;
    };

    // A quick hash of a run of bytes for telling files apart (not an attacker's choice of them):
    // sixteen independent lanes over 128-byte blocks, so that the multiplications overlap (a
    // write hashes the old file and the new one: a few hundred kilobytes each), the last bytes
    // padded and counted. Fed in pieces of any size, it gives what one piece would. Kept
    // nowhere but in memory: it may change from one version to the next.
    class QuickHasher {
    public:
        void Add(const BYTE* bytes, size_t count) {
            m_total += count;
            size_t i = 0;
            if (m_carry != 0) {
                while (m_carry < kBlock && i < count) m_block[m_carry++] = bytes[i++];
                if (m_carry < kBlock) return;
                Block(m_block);
                m_carry = 0;
            }
            for (; i + kBlock <= count; i += kBlock) Block(bytes + i);
            while (i < count) m_block[m_carry++] = bytes[i++];
        }
        unsigned long long Result() const {
            unsigned long long lanes[kLanes];
            memcpy(lanes, m_lanes, sizeof lanes);
            if (m_carry != 0) {
                BYTE last[kBlock] = {};
                memcpy(last, m_block, m_carry);
                MixBlock(lanes, last);
            }
            unsigned long long hash = m_total * kPrime;
            for (unsigned long long lane : lanes) hash = Mix(hash ^ lane);
            return hash ^ (hash >> 29);
        }

    private:
        enum { kLanes = 16, kBlock = 8 * kLanes };
        static constexpr unsigned long long kPrime = 1099511628211ULL;
        static unsigned long long Mix(unsigned long long value) {
            value *= kPrime;
            return value ^ (value >> 32);
        }
        static void MixBlock(unsigned long long (&lanes)[kLanes], const BYTE* block) {
            for (int lane = 0; lane < kLanes; ++lane) {
                unsigned long long word;
                memcpy(&word, block + 8 * lane, 8);
                lanes[lane] = Mix(lanes[lane] ^ word);
            }
        }
        void Block(const BYTE* block) { MixBlock(m_lanes, block); }

        // Each lane starts apart from the others: odd multiples of the golden ratio's bits.
        static constexpr unsigned long long Start(int lane) {
            return 1469598103934665603ULL ^ (0x9E3779B97F4A7C15ULL * static_cast<unsigned long long>(2 * lane + 1));
        }
        unsigned long long m_lanes[kLanes] = {Start(0),  Start(1),  Start(2),  Start(3),  Start(4),  Start(5),
                                              Start(6),  Start(7),  Start(8),  Start(9),  Start(10), Start(11),
                                              Start(12), Start(13), Start(14), Start(15)};
        BYTE m_block[kBlock] = {};
        unsigned m_carry = 0;
        unsigned long long m_total = 0;
    };

    bool m_full;
    FileHasher m_all;
    QuickHasher m_records;
    int m_seen = 0;
    WORD m_count = 0;
};

