#pragma once
// CDB: the in-memory catalogue of one collection. Every filed add-on gets a
// new add-on id (GUID text) under which its type, record and details list
// are kept; every add-on type keeps its listing of (display name, add-on
// id) rows and the unique namer that made those names. Dropping a type's
// listing (before it is collected again) keeps the older ids readable.
// The catalogue holds references to the records it is given; it copies
// nothing. The ids are kept in one table of our own (a collection can hold
// a hundred thousand add-ons, and three keyed lists cost three entries and
// three copies of the id each), each as its GUID's 16 bytes; they are found
// without regard to case, as a keyed list finds them.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces/log.h"
#include "common/interfaces/records.h"
#include "common/interfaces/table.h"
#include "components/interfaces/quarncust.h"
#include "platform/core/guid.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"

namespace sorlix {

using win::LONG;

class CDB {
public:
    // Creates the two empty collections; throws ComError when the common
    // library cannot make them. Failures of Add are written to `log`.
    explicit CDB(winsys::com::ComPtr<halvenlib::_axLog> log);

    // Files the add-on under a new id, names it uniquely within its type
    // (the record gets "displayName") and appends it to the type's listing.
    // Never throws: a failure is logged and what was filed before it stays.
    void Add(LONG addonType, halvenlib::_CParams* addonInfo, halvenlib::_CParams* details);
    // Drops the type's listing and namer; its add-on ids stay readable.
    void RemoveTypeInfo(LONG addonType);
    // Both throw ComError for an id that is not filed.
    LONG AddonType(const std::string& id) const;
    winsys::com::ComPtr<halvenlib::_CParams> AddonInfo(const std::string& id) const;
    // Null for an id that is not filed.
    winsys::com::ComPtr<halvenlib::_CParams> Details(const std::string& id) const;
    // The two-column listing of display name and add-on id; null for a type
    // without a listing.
    winsys::com::ComPtr<halvenlib::_CGumArray> TypeObjects(LONG addonType) const;
    // Puts the type's listing in display-name order; nothing without a listing.
    void Sort(LONG addonType);

private:
    struct Filed {
        LONG type;
        winsys::com::ComPtr<halvenlib::_CParams> info, details;
    };
    // An id (GUID text, as this catalogue makes them) is kept as its 16
    // bytes: found by value, which is without regard to the case of its
    // digits. Filed in order; an index of positions by hash finds them.
    struct GuidFiled {
        win::GUID id;
        Filed filed;
    };
    // The entry filed under `id`, or null.
    const Filed* find(const std::string& id) const;
    const Filed* findGuid(const win::GUID& id) const;
    // The entry filed under `id`; throws ComError (error 5, as a keyed list
    // raises it) for an id that is not filed.
    const Filed& filed(const std::string& id) const;
    void indexGuid(std::size_t position);

    winsys::com::ComPtr<halvenlib::_axLog> log_;
    std::deque<GuidFiled> ByGuid;       // never moves an entry
    std::vector<std::uint32_t> GuidSlots; // position + 1, 0: empty; at most half full
    winsys::com::ComPtr<halvenlib::_CCollection> ListByType;
    winsys::com::ComPtr<halvenlib::_CCollection> NamerByType;
    // The listing and namer that the last Add used, and their type: a
    // collection adds one type's add-ons in a row.
    struct TypeObjectsAtHand {
        LONG type = 0;
        winsys::com::ComPtr<halvenlib::_CGumArray> listing;
        winsys::com::ComPtr<quarncust::_CUniqueNamer> namer;
        winsys::com::ComPtr<halvenlib::ITableDirect> direct; // the listing's shortcut; null for another table
    };
    TypeObjectsAtHand Current;
    // The array a row is handed to another table in, made at its first Add.
    struct DestroyArray {
        void operator()(win::SAFEARRAY* a) const { win::SafeArrayDestroy(a); }
    };
    std::unique_ptr<win::SAFEARRAY, DestroyArray> Row;
};

} // namespace sorlix
