#pragma once

#include <windows.h>

#include <cstring>

// A 64-bit hash of a run of bytes, fed in pieces: FNV-1a over 8-byte words, the tail byte by
// byte. It must see any change of a file's bytes, not resist an attacker. The same in every
// process and architecture.
class EventLogHash {
public:
    void Add(const BYTE* bytes, size_t count) {
        size_t i = 0;
        for (; m_carry == 0 && i + 8 <= count; i += 8) {
            unsigned long long word;
            memcpy(&word, bytes + i, 8);
            Mix(word);
        }
        // Pieces need not be whole words: keep what is left until the next piece fills a word.
        for (; i < count; ++i) {
            m_word |= static_cast<unsigned long long>(bytes[i]) << (8 * m_carry);
            if (++m_carry == 8) {
                Mix(m_word);
                m_word = 0;
                m_carry = 0;
            }
        }
    }
    unsigned long long Result() const {
        unsigned long long hash = m_hash;
        if (m_carry != 0) {
            hash ^= m_word ^ (static_cast<unsigned long long>(m_carry) << 61);
            hash *= 1099511628211ULL;
            hash ^= hash >> 32;
        }
        return hash ^ (hash >> 29);
    }

private:
    void Mix(unsigned long long value) {
        m_hash ^= value;
        m_hash *= 1099511628211ULL;
        m_hash ^= m_hash >> 32;
    }
    unsigned long long m_hash = 1469598103934665603ULL;
    unsigned long long m_word = 0;
    unsigned m_carry = 0;
};
