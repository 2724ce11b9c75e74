/*
 * Joins a category and a number into one identifier text and stores all three in an archive.
 * Setting the category or number alone leaves the text as it was; GetID rebuilds it, also when
 * reached through SetID or assignment.
 */
#include "ID_Info.h"

#include "afx/CArchive.h"

IMPLEMENT_SERIAL(ID_Info, CObject, 7)

ID_Info::ID_Info() : m_number(kNoNumber) {}

ID_Info::ID_Info(const ID_Info& source)
    : CObject(), m_idText(source.m_idText), m_category(source.m_category),
      m_number(source.m_number) {}

ID_Info& ID_Info::operator=(const ID_Info& source) {
    if (this != &source) SetID(source.m_number, source.m_category);
    return *this;
}

ID_Info::~ID_Info() = default;

CString& ID_Info::category() { return m_category; }

CString& ID_Info::category(const CString& category) {
    m_category = category;
    return m_category;
}

int ID_Info::theNumber() const { return m_number; }

int ID_Info::theNumber(int number) {
    m_number = number;
    return m_number;
}

// Category "Event" with number 7 gives "Event7". The reference is to the member, so the next call
// changes what it shows.
CString& ID_Info::GetID() {
    m_idText.Format("%s%d", static_cast<const char*>(m_category), m_number);
    return m_idText;
}

CString& ID_Info::SetID(int number, const CString& category) {
    m_category = category;
    m_number = number;
    return GetID();
}

void ID_Info::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_idText << m_category << static_cast<LONG>(m_number);
    } else {
        // Reads in the order of writing, through a LONG as it was stored.
        LONG number = 0;
        ar >> m_idText >> m_category >> number;
        m_number = static_cast<int>(number);
    }
}
