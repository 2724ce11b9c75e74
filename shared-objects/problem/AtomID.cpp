/*
 * Pairs a category text with a number. The text is copied through TextCopy, which reports a failed
 * copy by its result instead of an exception.
 */
#include "AtomID.h"

#include "TextCopy.h"

AtomID::AtomID() : m_number(-1) {}

AtomID::AtomID(const char* category, int number) : m_number(number) {
    TextCopy::Assign(m_category, category);
}

AtomID::AtomID(AtomID& source) : m_number(source.m_number) {
    TextCopy::Assign(m_category, source.m_category);
}

const AtomID& AtomID::operator=(AtomID& source) {
    // The number follows only a copied category, so a failed assignment keeps the old pair
    // together.
    if (this != &source && TextCopy::Assign(m_category, source.m_category))
        m_number = source.m_number;
    return *this;
}

AtomID::~AtomID() = default;

CString AtomID::category() const { return TextCopy::Of(m_category); }

CString AtomID::category(const CString& category) {
    TextCopy::Assign(m_category, category);
    return TextCopy::Of(m_category);
}

int AtomID::number() const { return m_number; }

int AtomID::number(int number) { return m_number = number; }

int AtomID::IsEmpty() const { return m_category.GetLength() == 0 ? 1 : 0; }
