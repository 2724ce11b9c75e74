#pragma once

#include "AtomID.h"
#include "QuilletDefs.h"
#include "afx/CString.h"

class MoreInfo;

// One item of the problem model - a question or an action - with its identifier (the AtomID
// part), a description, a result text and optional extra information (a MoreInfo).
//
// Extra information is owned jointly by the atoms that hold it, and each MoreInfo is
// deleted exactly once, through its virtual destructor, by the last of them:
//  - copying or assigning an atom makes the target one more holder of the source's object;
//    assignment first gives up the target's own, deleting it when the target was its last
//    holder;
//  - destroying an atom deletes its object when no other atom holds it any more;
//  - moreInfo(p) gives up the atom's share without deleting anything and then holds p alone.
// Copies may live on different threads: giving up and taking a share are safe against each
// other (one process-wide lock guards them). Anything else on one atom is for one thread at a
// time.
//
// No operation throws: when memory runs out a text being set or copied keeps its previous
// value (a copy's text stays empty), and a copy that would be the second holder of an object
// holds no extra information.
//
// Layout: the AtomID part, then description, result and the MoreInfo pointer, as hosts built
// against this class expect. Who else holds an object is kept by the library, outside the
// atoms.
class QUILLET_API Atom : public AtomID {
public:
    // Empty category, number -1, empty texts, no extra information.
    Atom();
    // The identifier from the arguments (a null category gives the empty one); the rest as in
    // the default constructor.
    Atom(const char* category, int number);
    // Identifier, description and result copied; the copy shares the source's MoreInfo.
    Atom(Atom& source);
    // Identifier, description and result copied; the target shares the source's MoreInfo
    // (see the class comment). Assigning an atom to itself changes nothing.
    const Atom& operator=(Atom& source);
    // Deletes the MoreInfo when this atom was its last holder.
    virtual ~Atom();

    // The field itself, changeable through the reference.
    CString& description();
    // Assigns the text to the field and returns the field.
    CString& description(const CString& description);
    CString& result();
    CString& result(const CString& result);

    // The extra information held, or null.
    MoreInfo* moreInfo() const;
    // Replaces the held pointer and returns `moreInfo`. The object held before is not deleted
    // here: copies of this atom that still hold it delete it when the last of them goes; when
    // this atom was its only holder, it is the caller's again. Afterwards this atom holds
    // `moreInfo` alone (null: nothing), owns it, and deletes it when it is destroyed - unless
    // `moreInfo` is the object already held, which changes nothing. An object that another
    // atom holds must not be given: copy or assign that atom instead.
    MoreInfo* moreInfo(MoreInfo* moreInfo);

private:
    // Makes this atom (which holds nothing) one more holder of what `source` holds; when there
    // is no memory to record that, it holds nothing. Called with the holders' lock held.
    void JoinHoldersOf(Atom& source);
    // Makes this atom hold nothing. Returns the object it held when no other atom holds it any
    // more - the caller deletes it or hands it back - else null. Called with the lock held.
    MoreInfo* LeaveHolders();

    CString m_description;
    CString m_result;
    MoreInfo* m_moreInfo;
};
