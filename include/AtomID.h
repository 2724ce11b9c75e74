#pragma once

#include "QuilletDefs.h"
#include "afx/CString.h"

// Names one item of the problem model: a category text ("Problem:", "Question:", "Action:";
// the colon belongs to the text) and a number within that category.
//
// An identifier is empty when its category is the empty string, whatever its number. No
// operation throws: when memory runs out, a text being set keeps its previous value and a
// text being copied out comes back empty.
class QUILLET_API AtomID {
public:
    // Empty category, number -1.
    AtomID();
    // A null text gives the empty category.
    AtomID(const char* category, int number);
    AtomID(AtomID& source);
    // Copies category and number; when the category cannot be copied neither field changes.
    const AtomID& operator=(AtomID& source);
    virtual ~AtomID();

    // A copy of the category; the field cannot be changed through it.
    CString category() const;
    // Sets the category and returns a copy of the new value.
    CString category(const CString& category);

    int number() const;
    // Sets the number and returns the value given.
    int number(int number);

    // 1 when the category has length 0, else 0.
    int IsEmpty() const;

private:
    CString m_category;
    int m_number;
};
