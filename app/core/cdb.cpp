/*
 * Keeps the catalogue in two parts. Each id is kept as a GUID value with its type, record and
 * details in ByGuid, and found through GuidSlots, an open-addressed index probed linearly. Each
 * type's listing table and namer are filed in two keyed collections under typeKey. Add fills both
 * parts, reuses the listing and namer held in Current while consecutive adds share a type, and
 * hands each row either to the table's direct interface or through the reused Row array.
 * RemoveTypeInfo drops only the keyed entries, so ByGuid look-ups keep working, and readers go
 * through find or filed, which parse the text back to a GUID first.
 */
#include "app/core/cdb.h"

#include <cstring>
#include <exception>
#include <utility>

#include "app/core/comcalls.h"
#include "components/interfaces/quarncust.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/com/error_info.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/core/text.h"

namespace sorlix {

namespace {

using halvenlib::_CCollection;
using halvenlib::_CGumArray;
using halvenlib::_CParams;
using quarncust::_CUniqueNamer;
using winsys::com::call;
using winsys::com::check;
using winsys::com::ComPtr;

// "13_" for type 13.
std::string typeKey(LONG addonType) { return std::to_string(addonType) + "_"; }

// `item` is taken by value because Add wants its address, and the two trailing arguments are left
// null.
void file(_CCollection* c, win::VARIANT item, const std::string& key) {
    win::VARIANT k = winsys::com::makeText(key);
    call([&] { return c->Add(&item, &k, nullptr, nullptr); });
}

// The object filed under `key`, asked for interface I; E_NOINTERFACE when
// the item is not such an object.
template <class I>
ComPtr<I> objectItem(_CCollection* c, const std::string& key) {
    const win::VARIANT v = CollectionItem(c, key);
    const win::VARIANT& d = winsys::com::deref(v);
    ComPtr<I> r;
    // Holders of both IDispatch and IUnknown are asked for I; any other kind of variant, or a null
    // pointer, ends in E_NOINTERFACE.
    if (d.vt == win::VT_DISPATCH && d.pdispVal) r = ComPtr<win::IDispatch>(d.pdispVal).as<I>();
    else if (d.vt == win::VT_UNKNOWN && d.punkVal) r = ComPtr<win::IUnknown>(d.punkVal).as<I>();
    if (!r) check(win::E_NOINTERFACE);
    return r;
}

} // namespace

CDB::CDB(ComPtr<halvenlib::_axLog> log)
    : log_(std::move(log)), ListByType(NewCollection()), NamerByType(NewCollection()) {}

namespace {

// Packs the first three fields into 64 bits and XORs them with the last eight bytes. The result is
// multiplied by a fixed odd constant and the low 16 bits of the product are dropped, so the bits
// the slot mask keeps come from further up the product.
std::size_t guidHash(const win::GUID& g) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, g.Data4.data(), sizeof tail);
    return static_cast<std::size_t>((tail ^ (static_cast<std::uint64_t>(g.Data1) << 32 | g.Data2 << 16 | g.Data3)) *
                                    0x9E3779B97F4A7C15ull >> 16);
}

// Compares all 16 bytes, so texts that differ only in the case of their digits compare equal once
// parsed.
bool sameGuid(const win::GUID& a, const win::GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

const CDB::Filed* CDB::findGuid(const win::GUID& id) const {
    if (GuidSlots.empty()) return nullptr;
    const std::size_t mask = GuidSlots.size() - 1;
    // Each occupied slot holds position + 1 into ByGuid, and the probe stops at the first empty
    // slot, which exists because indexGuid keeps the table at most half full. Example: with 64
    // slots a hash of 130 starts at 130 & 63 = 2, then tries 3, 4 and so on, wrapping from 63 to
    // 0.
    for (std::size_t i = guidHash(id) & mask; GuidSlots[i] != 0; i = (i + 1) & mask) {
        const GuidFiled& e = ByGuid[GuidSlots[i] - 1];
        if (sameGuid(e.id, id)) return &e.filed;
    }
    return nullptr;
}

// Every id filed is GUID text: any other text names nothing.
const CDB::Filed* CDB::find(const std::string& id) const {
    const auto guid = winsys::guidFromString(id);
    return guid ? findGuid(*guid) : nullptr;
}

void CDB::indexGuid(std::size_t position) {
    // Precondition: `position` is the last entry, as Add passes it. Once the entries would fill
    // more than half the slots, the table is rebuilt at the smallest power of two, at least 64,
    // that is no less than twice the entries. Example: the 33rd entry needs 66 > 64, so the table
    // grows to 128 slots.
    if ((ByGuid.size() * 2) > GuidSlots.size()) {
        std::size_t size = 64;
        while (size < ByGuid.size() * 2) size *= 2;
        GuidSlots.assign(size, 0);
        // The rebuild re-slots every entry but the last; the tail below then slots that one like
        // any single addition.
        for (std::size_t k = 0; k + 1 < ByGuid.size(); ++k) {
            const std::size_t mask = GuidSlots.size() - 1;
            std::size_t i = guidHash(ByGuid[k].id) & mask;
            while (GuidSlots[i] != 0) i = (i + 1) & mask;
            GuidSlots[i] = static_cast<std::uint32_t>(k + 1);
        }
    }
    const std::size_t mask = GuidSlots.size() - 1;
    std::size_t i = guidHash(ByGuid[position].id) & mask;
    while (GuidSlots[i] != 0) i = (i + 1) & mask;
    GuidSlots[i] = static_cast<std::uint32_t>(position + 1);
}

const CDB::Filed& CDB::filed(const std::string& id) const {
    const Filed* found = find(id);
    if (!found) check(winsys::com::raiseError(5, "Invalid procedure call or argument", "Halvenlib.CCollection"));
    return *found;
}

void CDB::Add(LONG addonType, _CParams* addonInfo, _CParams* details) {
    using namespace winsys::com;
    try {
        // A new GUID, as CGlobal.newGuid makes it.
        const win::GUID guid = winsys::newGuid();
        // A duplicate is refused with error 457 before anything is filed, so the index never holds
        // two entries for one value.
        if (findGuid(guid))
            check(raiseError(457, "This key is already associated with an element of this collection",
                             "Halvenlib.CCollection"));
        // The id is filed before any listing work. A later failure is logged by the catches below
        // and leaves this id readable through find without a row in the type's listing.
        ByGuid.push_back(GuidFiled{guid, Filed{addonType, ComPtr<_CParams>(addonInfo), ComPtr<_CParams>(details)}});
        indexGuid(ByGuid.size() - 1);

        // The type's listing and namer: those of the last add when it was of this type.
        if (!Current.listing || Current.type != addonType) {
            const std::string key = typeKey(addonType);
            // Cleared first, so that a failure while looking up or creating the type's objects
            // leaves a null listing and the next Add looks them up again.
            Current = {};
            if (HasItem(ListByType.get(), key)) {
                Current.listing = objectItem<_CGumArray>(ListByType.get(), key);
                Current.namer = objectItem<_CUniqueNamer>(NamerByType.get(), key);
            } else {
                ComPtr<_CGumArray> listing;
                ComPtr<_CUniqueNamer> namer;
                check(createInstance(halvenlib::CLSID_CGumArray, &listing));
                // Two columns, matching the two cells (display name, id) of every row below.
                call([&] { return listing->Init(2); });
                file(ListByType.get(), makeObject(listing.get()), key);
                check(createInstance(quarncust::CLSID_CUniqueNamer, &namer));
                file(NamerByType.get(), makeObject(namer.get()), key);
                Current.listing = std::move(listing);
                Current.namer = std::move(namer);
            }
            // Null when the listing lacks ITableDirect; that choice decides the row path below.
            Current.direct = Current.listing.as<halvenlib::ITableDirect>();
            Current.type = addonType;
        }
        const ComPtr<_CGumArray> listing = Current.listing;
        const ComPtr<_CUniqueNamer> namer = Current.namer;

        _CParams* record = addonInfo;
        std::string name;
        call([&] { return namer->GenerateDisplayName(&record, &name); });

        // The row (display name, id): the common library's table takes the
        // id's 16 bytes; another table its text, the texts moved into the
        // one array every row is handed over in (it copies what it keeps).
        if (Current.direct) {
            call([&] { return Current.direct->AddTextAndIdRow(name, guid); });
            // The row is handed over, and the array path below serves only tables without
            // ITableDirect.
            return;
        }
        std::string id = winsys::guidToString(guid);
        // Made once with two VARIANT cells at lower bound 1 and reused by every later add;
        // AccessData and UnaccessData bracket the writes.
        if (!Row) Row.reset(win::SafeArrayCreateVector(win::VT_VARIANT, 1, 2));
        VARIANT* cells = nullptr;
        check(win::SafeArrayAccessData(Row.get(), reinterpret_cast<void**>(&cells)));
        cells[0] = makeText(std::move(name));
        cells[1] = makeText(std::move(id));
        win::SafeArrayUnaccessData(Row.get());
        call([&] { return listing->AddRow(Row.get()); });
    } catch (const ComError& e) {
        // A ComError keeps its own number and description; any other exception is logged as E_FAIL
        // with its what() text.
        if (log_) log_->LogIt(e.number(), e.description(), halvenlib::sevError, "CDB.Add");
    } catch (const std::exception& e) {
        if (log_) log_->LogIt(numberFromHresult(win::E_FAIL), e.what(), halvenlib::sevError, "CDB.Add");
    }
}

void CDB::RemoveTypeInfo(LONG addonType) {
    // Needed, because otherwise the next Add of this type would find a non-null listing with a
    // matching type and append to the dropped listing.
    if (Current.type == addonType) Current = {};
    const std::string key = typeKey(addonType);
    // A type never collected has nothing to drop. ByGuid is left alone, so ids of the type still
    // answer AddonType, AddonInfo and Details.
    if (!HasItem(ListByType.get(), key)) return;
    win::VARIANT k = winsys::com::makeText(key);
    call([&] { return ListByType->Remove(&k); });
    call([&] { return NamerByType->Remove(&k); });
}

LONG CDB::AddonType(const std::string& id) const { return filed(id).type; }

ComPtr<_CParams> CDB::AddonInfo(const std::string& id) const {
    const ComPtr<_CParams>& info = filed(id).info;
    // A record filed as null reads as E_NOINTERFACE rather than as a null pointer.
    if (!info) check(win::E_NOINTERFACE);
    return info;
}

// Details and TypeObjects answer nothing rather than fail: a missing entry
// is an expected state for their readers.
ComPtr<_CParams> CDB::Details(const std::string& id) const {
    const Filed* found = find(id);
    return found ? found->details : nullptr;
}

ComPtr<_CGumArray> CDB::TypeObjects(LONG addonType) const {
    try {
        return objectItem<_CGumArray>(ListByType.get(), typeKey(addonType));
    } catch (const std::exception&) {
        winsys::com::clearErrorInfo();
        return nullptr;
    }
}

void CDB::Sort(LONG addonType) {
    const std::string key = typeKey(addonType);
    if (!HasItem(ListByType.get(), key)) return;
    const ComPtr<_CGumArray> listing = objectItem<_CGumArray>(ListByType.get(), key);
    // Column 1 holds the display names, since Add writes the name as the first cell of every row.
    call([&] { return listing->Sort(1, win::VARIANT_TRUE); });
}

} // namespace sorlix
