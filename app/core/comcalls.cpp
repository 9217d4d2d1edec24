/*
 * Wraps the COM calls the program makes into helpers that throw ComError, passing each call's
 * HRESULT through call or check. Records are read and written through RecordRef, which uses the
 * IParamsDirect shortcut when the record offers it. Otherwise it falls back to the generic
 * get_Item, Add and IsInCollection members, often at the cost of a second look-up. DescribeError
 * turns errors caught elsewhere into a number and a text, and they are written to the global Log
 * when one is set.
 */
#include "app/core/comcalls.h"

#include <utility>

#include "app/core/globals.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace sorlix {

using halvenlib::_CCollection;
using halvenlib::_CParams;
using winsys::com::call;
using winsys::com::check;
using winsys::com::ComPtr;

winsys::com::ComError ObjectNotSet() {
    return winsys::com::ComError(static_cast<win::HRESULT>(0x800A005Bu),
                                 "Object variable or With block variable not set", "");
}

// Each call asks for the application object again; nothing is cached here.
ComPtr<halvenlib::_CGlobal> Global() { return ApplicationObject<halvenlib::_CGlobal>(halvenlib::CLSID_CGlobal); }
ComPtr<halvenlib::_FileOps> FileOps() { return ApplicationObject<halvenlib::_FileOps>(halvenlib::CLSID_FileOps); }

std::string NewGuid() {
    std::string id;
    call([&] { return Global()->newGuid(&id); });
    return id;
}

std::string FormatString(std::string text, const std::vector<win::VARIANT>& values) {
    // The object first: the array is made only once nothing can throw before it is destroyed.
    const ComPtr<halvenlib::_CGlobal> global = Global();
    win::SAFEARRAY* params = winsys::com::makeVariantArray(values);
    std::string result;
    const win::HRESULT hr = global->FormatString(&text, params, &result);
    win::SafeArrayDestroy(params);
    // hr is checked only after the array is destroyed, so a failing FormatString still frees it.
    check(hr);
    return result;
}

std::string FormatString(std::string text, std::initializer_list<std::string> values) {
    std::vector<win::VARIANT> items;
    // Each value becomes a text variant, and the vector overload does the rest.
    for (const std::string& v : values) items.push_back(winsys::com::makeText(v));
    return FormatString(std::move(text), items);
}

ComPtr<_CCollection> NewCollection() {
    ComPtr<_CCollection> c;
    check(winsys::com::createInstance(halvenlib::CLSID_CCollection, &c));
    return c;
}

ComPtr<_CParams> NewParams() {
    ComPtr<_CParams> p;
    check(winsys::com::createInstance(halvenlib::CLSID_CParams, &p));
    return p;
}

std::string VariantText(const win::VARIANT& v) {
    std::string s;
    check(winsys::com::toText(v, &s));
    return s;
}

namespace {

// VariantText of a value no one else holds: a text is taken over, not copied.
std::string takeText(win::VARIANT v) {
    if (v.vt == win::VT_BSTR) return std::move(v.bstrVal);
    return VariantText(v);
}

} // namespace

bool HasItem(_CCollection* c, const std::string& key) {
    win::VARIANT_BOOL present = win::VARIANT_FALSE;
    call([&] { return c->IsInCollection(key, &present); });
    // Any non-zero answer counts as present, not only VARIANT_TRUE.
    return present != win::VARIANT_FALSE;
}

namespace {

// The index is taken by value because get_Item wants its address; text keys and number positions
// both pass through here.
win::VARIANT itemAt(_CCollection* c, win::VARIANT index) {
    win::VARIANT v;
    call([&] { return c->get_Item(&index, &v); });
    return v;
}

} // namespace

win::VARIANT CollectionItem(_CCollection* c, const std::string& key) {
    return itemAt(c, winsys::com::makeText(key));
}
std::string ItemText(_CCollection* c, const std::string& key) { return takeText(CollectionItem(c, key)); }
std::string ItemText(_CCollection* c, win::LONG index) { return takeText(itemAt(c, winsys::com::makeLong(index))); }

bool HasParam(_CParams* p, const std::string& name) {
    win::VARIANT_BOOL present = win::VARIANT_FALSE;
    call([&] { return p->IsInCollection(name, &present); });
    return present != win::VARIANT_FALSE;
}

RecordRef::RecordRef(_CParams* p) : p_(p) {
    // A record that is not the common library's answers E_NOINTERFACE and is used through its members.
    if (p && win::FAILED(p->QueryInterface(halvenlib::IParamsDirect::iid, direct_.putVoid()))) direct_ = nullptr;
}

win::VARIANT ParamValue(const RecordRef& p, const std::string& name) {
    if (halvenlib::IParamsDirect* d = p.direct()) {
        win::VARIANT v;
        call([&] { return d->ValueOf(name, &v); });
        return v;
    }
    win::VARIANT key = winsys::com::makeText(name);
    ComPtr<halvenlib::_CParam> param;
    // The generic path needs two calls: one for the parameter object by name, then one for its
    // value.
    call([&] { return p.get()->get_Item(&key, param.put()); });
    win::VARIANT v;
    call([&] { return param->get_Value(&v); });
    return v;
}

std::string ParamText(_CParams* p, const std::string& name) { return takeText(ParamValue(p, name)); }

void AddParam(const RecordRef& p, const std::string& name, win::VARIANT value) {
    if (halvenlib::IParamsDirect* d = p.direct()) {
        call([&] { return d->AddValue(name, &value); });
        return;
    }
    win::VARIANT n = winsys::com::makeText(name);
    ComPtr<halvenlib::_CParam> added;
    // `added` is only the out-parameter Add demands; the new parameter is not used further.
    call([&] { return p.get()->Add(&n, &value, added.put()); });
}

void AddParamOf(const RecordRef& to, const std::string& name, const RecordRef& from, const std::string& fromName) {
    // If either record lacks the shortcut, both go through the generic read and add.
    if (!to.direct() || !from.direct()) return AddParam(to, name, ParamValue(from, fromName));
    call([&] { return to.direct()->AddValueOf(name, from.direct(), fromName); });
}

std::optional<win::VARIANT> FindParamValue(const RecordRef& p, const std::string& name) {
    if (halvenlib::IParamsDirect* d = p.direct()) {
        win::VARIANT v;
        // S_FALSE from FindValue marks an absent name, so one look-up answers both presence and
        // value. The generic path below needs HasParam and then ParamValue.
        if (call([&] { return d->FindValue(name, &v); }) == win::S_FALSE) return std::nullopt;
        return v;
    }
    if (!HasParam(p.get(), name)) return std::nullopt;
    return ParamValue(p, name);
}

bool AddParamOfIfPresent(const RecordRef& to, const std::string& name, const RecordRef& from,
                         const std::string& fromName) {
    if (!to.direct() || !from.direct()) {
        if (!HasParam(from.get(), fromName)) return false;
        AddParam(to, name, ParamValue(from, fromName));
        return true;
    }
    // Any success code other than S_FALSE means the value was copied.
    return call([&] { return to.direct()->AddValueOfPresent(name, from.direct(), fromName); }) != win::S_FALSE;
}

win::LONG RowCount(halvenlib::_CGumArray* t) {
    win::LONG rows = 0;
    call([&] { return t->get_RowsCount(&rows); });
    return rows;
}

namespace {

win::VARIANT cell(halvenlib::_CGumArray* t, win::LONG row, win::LONG column) {
    win::VARIANT v;
    call([&] { return t->get_Item(row, column, &v); });
    return v;
}

} // namespace

win::LONG CellLong(halvenlib::_CGumArray* t, win::LONG row, win::LONG column) {
    win::LONG n = 0;
    // A cell that toLong cannot convert throws through check.
    check(winsys::com::toLong(cell(t, row, column), &n));
    return n;
}

std::string CellText(halvenlib::_CGumArray* t, win::LONG row, win::LONG column) {
    return takeText(cell(t, row, column));
}

ErrorText DescribeError(const std::exception& e) {
    if (const auto* c = dynamic_cast<const winsys::com::ComError*>(&e))
        return {c->number(), c->description().empty() ? winsys::com::describeHresult(c->hresult()) : c->description()};
    return {static_cast<win::LONG>(win::E_FAIL), e.what()};
}

void LogLine(win::LONG number, const std::string& text, win::LONG severity, const std::string& source) {
    // With no Log set, the line is dropped without notice.
    if (Log) Log->LogIt(number, text, severity, source);
}

void LogError(const std::exception& e, const std::string& source) {
    const ErrorText error = DescribeError(e);
    LogLine(error.number, error.text, halvenlib::sevError, source);
}

} // namespace sorlix
