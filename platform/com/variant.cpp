/*
 * Implements the automation VARIANT as a C++ value, together with the Windows-style functions that
 * clear, copy, dereference and convert it and the helpers callers use to build and read variants.
 * Copies go through copyInto, which gives an object a new reference and an array its own copy.
 * VariantCopy and VariantCopyInd build the result in a temporary and move it into the destination,
 * so a failure leaves the destination unchanged. VariantChangeType first reads any by-reference
 * source through VariantCopyInd, then converts with numberOf or textOf; the to* helpers wrap it
 * for plain values.
 */
#include "platform/com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/core/text.h"

namespace win {

namespace {

// Copies `from` into `to`, which holds nothing; a failure leaves it so.
HRESULT copyInto(VARIANT& to, const VARIANT& from) {
    // The tag and the union bits are copied as they stand. For a by-reference value that is the
    // pointer to the caller's storage, so it returns owning nothing.
    to.vt = from.vt;
    to.raw_ = from.raw_;
    if (from.vt & VT_BYREF) return S_OK;
    if (from.vt & VT_ARRAY) {
        // The array gets its own copy so that each variant destroys only its own. On failure the
        // destination is put back to empty, leaving its destructor nothing to release.
        if (HRESULT h = SafeArrayCopy(from.parray, &to.parray); FAILED(h)) {
            to.vt = VT_EMPTY;
            to.raw_ = 0;
            return h;
        }
    } else if (from.vt == VT_BSTR) {
        // Text lives outside the union, so the raw copy did not carry it.
        to.bstrVal = from.bstrVal;
    } else if (from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN) {
        // The pointer came with the raw copy; only its reference count needs raising, and a null
        // object stays null.
        if (from.punkVal) from.punkVal->AddRef();
    }
    return S_OK;
}

} // namespace

// A failed array copy leaves this variant empty, because copyInto resets it; a constructor has no
// way to report the error.
VARIANT::VARIANT(const VARIANT& o) { copyInto(*this, o); }

VARIANT& VARIANT::operator=(const VARIANT& o) {
    // VariantCopy builds the copy before touching this variant, so a failed copy keeps the old
    // value.
    if (this != &o) VariantCopy(this, &o);
    return *this;
}

void VARIANT::release() { VariantClear(this); }

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->raw_ = 0;
    v->bstrVal.clear();
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // By-reference variants point at caller storage and own nothing, so for them only the reset
    // below happens.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            if (v->parray) {
                v->parray->locks = 0; // a cleared variant's array goes whatever its locks
                SafeArrayDestroy(v->parray);
            }
        } else if (v->vt == VT_DISPATCH) {
            if (v->pdispVal) v->pdispVal->Release();
        } else if (v->vt == VT_UNKNOWN) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    // Every path after the null check ends here, so a cleared variant is always VT_EMPTY, with a
    // zero union and no text.
    v->vt = VT_EMPTY;
    v->raw_ = 0;
    v->bstrVal.clear();
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    // Copying a variant onto itself returns at once and leaves the value untouched.
    if (dest == src) return S_OK;
    VARIANT copy;
    if (HRESULT h = copyInto(copy, *src); FAILED(h)) return h;
    *dest = std::move(copy);
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    // A plain value needs no reading through; only VT_BYREF sources take the path below.
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    const VARTYPE t = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    VARIANT v;
    if (t == VT_VARIANT) {
        if (!src->pvarVal) return E_INVALIDARG;
        // A reference to a variant is followed recursively, so a chain of by-reference variants
        // yields the final plain value.
        if (HRESULT h = VariantCopyInd(&v, src->pvarVal); FAILED(h)) return h;
        *dest = std::move(v);
        return S_OK;
    }
    // Every pointer member shares the union's storage, so testing pbVal tests whichever pointer
    // the tag names.
    if (!src->pbVal) return E_INVALIDARG;
    v.vt = t;
    if (t & VT_ARRAY) {
        // The array behind the reference is copied, not adopted, so the caller's array is left as
        // it was.
        if (HRESULT h = SafeArrayCopy(*src->pparray, &v.parray); FAILED(h)) {
            v.vt = VT_EMPTY;
            return h;
        }
    } else {
        switch (t) {
        case VT_UI1: v.bVal = *src->pbVal; break;
        case VT_I2: v.iVal = *src->piVal; break;
        case VT_I4: v.lVal = *src->plVal; break;
        case VT_R8: v.dblVal = *src->pdblVal; break;
        case VT_BOOL: v.boolVal = *src->pboolVal; break;
        case VT_DATE: v.date = *src->pdate; break;
        case VT_ERROR: v.scode = *src->pscode; break;
        case VT_BSTR: v.bstrVal = *src->pbstrVal; break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            v.punkVal = *src->ppunkVal;
            if (v.punkVal) v.punkVal->AddRef();
            break;
        // Any referenced type without a case here is refused, and dest is left as it was.
        default: v.vt = VT_EMPTY; return DISP_E_BADVARTYPE;
        }
    }
    *dest = std::move(v);
    return S_OK;
}

namespace {

// Accepts a decimal number with surrounding spaces or tabs and an optional leading plus, which
// from_chars itself refuses. For example, " +2.5\t" gives 2.5; "" or "2x" give
// DISP_E_TYPEMISMATCH; "1e999" gives DISP_E_OVERFLOW.
HRESULT parseNumber(std::string_view s, double* out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return DISP_E_TYPEMISMATCH;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || end != s.data() + s.size()) return DISP_E_TYPEMISMATCH;
    return S_OK;
}

// Reads any scalar variant as a double for the numeric conversions. True becomes -1 and text goes
// through parseNumber, while objects, arrays, VT_NULL and VT_ERROR are a type mismatch.
HRESULT numberOf(const VARIANT& v, double* out) {
    switch (v.vt) {
    case VT_EMPTY: *out = 0; return S_OK;
    case VT_UI1: *out = v.bVal; return S_OK;
    case VT_I2: *out = v.iVal; return S_OK;
    case VT_I4: *out = v.lVal; return S_OK;
    case VT_R8: *out = v.dblVal; return S_OK;
    case VT_DATE: *out = v.date.value; return S_OK;
    case VT_BOOL: *out = v.boolVal ? -1 : 0; return S_OK;
    case VT_BSTR: return parseNumber(v.bstrVal, out);
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
    // Shifts the count so that years start on 1 March, which puts a leap day last in its year. era
    // is the 400-year block of 146097 days, rounded toward minus infinity for days before the
    // shifted origin.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Gives the year within the era from the day within the era, correcting for the leap days of
    // the 4-, 100- and 400-year cycles. doy is then the day within a March-based year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0) to February (11). The day and month follow from the 153 days
    // in each five-month run from March.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

// The date as the US English short form shows it: "1/2/2020 3:04:05 PM";
// the date alone at midnight, the time alone on day 0.
std::string dateText(double value) {
    // Truncation toward zero keeps the whole days, and the time of day is the absolute fraction.
    // So -1.25 is day -1 at 6:00:00 AM, not a quarter day earlier.
    long long days = static_cast<long long>(value);
    long long seconds = std::llround(std::fabs(value - static_cast<double>(days)) * 86400.0);
    // A fraction that rounds to a full day becomes the next day at midnight. For example,
    // 0.9999999 rounds to 86400 seconds.
    if (seconds >= 86400) {
        days += value < 0 ? -1 : 1;
        seconds = 0;
    }
    char buf[64];
    std::string out;
    // Day 0 with a time prints only the time, e.g. 0.25 gives "6:00:00 AM". Day 0 at midnight
    // still prints its date, so the text is never empty.
    if (days != 0 || seconds == 0) {
        long long y;
        unsigned m, d;
        // Subtracting 25569 turns the date's day count into the count civilFromDays takes, so a
        // DATE of 25569 is its day 0.
        civilFromDays(days - 25569, &y, &m, &d);
        std::snprintf(buf, sizeof buf, "%u/%u/%lld", m, d, y);
        out = buf;
    }
    if (seconds != 0) {
        const long long h = seconds / 3600, mi = seconds / 60 % 60, s = seconds % 60;
        // Uses a twelve-hour clock: hour 0 shows as 12 AM and hour 13 as 1 PM.
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld %s", h % 12 == 0 ? 12 : h % 12, mi, s, h < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

// Gives the text form of a scalar variant for conversion to VT_BSTR. VT_EMPTY becomes empty text
// and a Boolean the word True or False.
HRESULT textOf(const VARIANT& v, std::string* out) {
    char buf[40];
    switch (v.vt) {
    case VT_EMPTY: out->clear(); return S_OK;
    case VT_BSTR: *out = v.bstrVal; return S_OK;
    case VT_UI1: *out = std::to_string(v.bVal); return S_OK;
    case VT_I2: *out = std::to_string(v.iVal); return S_OK;
    case VT_I4: *out = std::to_string(v.lVal); return S_OK;
    case VT_BOOL: *out = v.boolVal ? "True" : "False"; return S_OK;
    case VT_R8:
        // Prints up to 15 significant digits with trailing zeros dropped and a capital exponent,
        // e.g. 0.1 gives "0.1" and 1e20 gives "1E+20".
        std::snprintf(buf, sizeof buf, "%.15G", v.dblVal);
        *out = buf;
        return S_OK;
    case VT_DATE: *out = dateText(v.date.value); return S_OK;
    default: return DISP_E_TYPEMISMATCH;
    }
}

template <class T>
HRESULT toInteger(const VARIANT& v, double lo, double hi, T* out) {
    double d;
    if (HRESULT h = numberOf(v, &d); FAILED(h)) return h;
    d = std::nearbyint(d); // banker's rounding, as automation rounds
    // The range is checked after rounding, and the test is written so that NaN also fails. For a
    // byte, 255.4 gives 255, but 255.5 rounds to 256 and gives DISP_E_OVERFLOW.
    if (!(d >= lo && d <= hi)) return DISP_E_OVERFLOW;
    *out = static_cast<T>(d);
    return S_OK;
}

} // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    VARIANT v;
    // Working on a copy read through any reference is what lets dest be src. A source already of
    // the wanted type is passed on as it is.
    if (HRESULT h = VariantCopyInd(&v, src); FAILED(h)) return h;
    if (v.vt == vt) {
        *dest = std::move(v);
        return S_OK;
    }
    VARIANT r;
    HRESULT h = S_OK;
    switch (vt) {
    case VT_UI1: h = toInteger(v, 0, 255, &r.bVal); break;
    case VT_I2: h = toInteger(v, -32768, 32767, &r.iVal); break;
    case VT_I4: h = toInteger(v, -2147483648.0, 2147483647.0, &r.lVal); break;
    case VT_R8: h = numberOf(v, &r.dblVal); break;
    case VT_DATE: h = numberOf(v, &r.date.value); break;
    case VT_BSTR: h = textOf(v, &r.bstrVal); break;
    case VT_BOOL:
        // Text "True" or "False" in any case gives that Boolean. Any other source must read as a
        // number, and any nonzero value is True.
        if (v.vt == VT_BSTR && (winsys::equalsNoCase(v.bstrVal, "True") || winsys::equalsNoCase(v.bstrVal, "False"))) {
            r.boolVal = toVariantBool(winsys::equalsNoCase(v.bstrVal, "True"));
        } else {
            double d;
            h = numberOf(v, &d);
            r.boolVal = toVariantBool(d != 0);
        }
        break;
    case VT_DISPATCH:
        // Objects convert only between VT_UNKNOWN and VT_DISPATCH. A null IUnknown gives a null
        // IDispatch without a query.
        if (v.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        r.pdispVal = nullptr;
        if (v.punkVal && FAILED(v.punkVal->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&r.pdispVal))))
            return DISP_E_TYPEMISMATCH;
        break;
    case VT_UNKNOWN:
        if (v.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        // The IDispatch pointer converts to IUnknown directly and takes one more reference.
        r.punkVal = v.pdispVal;
        if (r.punkVal) r.punkVal->AddRef();
        break;
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    // Arrays are a type mismatch; any other unlisted tag is an unknown type.
    default: return (vt & VT_ARRAY) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
    if (FAILED(h)) return h;
    // The tag is set only on success, so after an early return above r is still VT_EMPTY and its
    // destructor releases nothing.
    r.vt = vt;
    *dest = std::move(r);
    return S_OK;
}

} // namespace win

namespace winsys::com {

using namespace win;

namespace {
// Returns a variant with only its tag set and a zeroed union; the make and byRef helpers then fill
// in the member the tag names.
VARIANT tagged(VARTYPE vt) {
    VARIANT v;
    v.vt = vt;
    return v;
}
} // namespace

VARIANT makeEmpty() { return VARIANT(); }
VARIANT makeNull() { return tagged(VT_NULL); }
VARIANT makeBool(bool b) { VARIANT v = tagged(VT_BOOL); v.boolVal = toVariantBool(b); return v; }
VARIANT makeShort(SHORT i) { VARIANT v = tagged(VT_I2); v.iVal = i; return v; }
VARIANT makeByte(BYTE b) { VARIANT v = tagged(VT_UI1); v.bVal = b; return v; }
VARIANT makeLong(LONG i) { VARIANT v = tagged(VT_I4); v.lVal = i; return v; }
VARIANT makeDouble(double d) { VARIANT v = tagged(VT_R8); v.dblVal = d; return v; }
VARIANT makeDate(DATE d) { VARIANT v = tagged(VT_DATE); v.date = d; return v; }
VARIANT makeText(std::string s) { VARIANT v = tagged(VT_BSTR); v.bstrVal = std::move(s); return v; }
VARIANT makeError(SCODE code) { VARIANT v = tagged(VT_ERROR); v.scode = code; return v; }
// An omitted optional argument is passed as this error value, which isMissing recognises.
VARIANT makeMissing() { return makeError(DISP_E_PARAMNOTFOUND); }

VARIANT makeObject(IDispatch* p) {
    VARIANT v = tagged(VT_DISPATCH);
    v.pdispVal = p;
    if (p) p->AddRef();
    return v;
}

VARIANT makeUnknown(IUnknown* p) {
    VARIANT v = tagged(VT_UNKNOWN);
    v.punkVal = p;
    if (p) p->AddRef();
    return v;
}

VARIANT makeArray(SAFEARRAY* array) {
    // A null array gives an empty variant. Otherwise the element type comes from the array, and
    // the variant owns the array, which is destroyed when the variant is cleared.
    if (!array) return VARIANT();
    VARIANT v = tagged(static_cast<VARTYPE>(VT_ARRAY | array->vt));
    v.parray = array;
    return v;
}

// By-reference variants own nothing, so the caller's variable must outlive the variant. Clearing
// the variant leaves the variable alone.
VARIANT byRef(VARIANT* p) { VARIANT v = tagged(VT_BYREF | VT_VARIANT); v.pvarVal = p; return v; }
VARIANT byRef(LONG* p) { VARIANT v = tagged(VT_BYREF | VT_I4); v.plVal = p; return v; }
VARIANT byRef(double* p) { VARIANT v = tagged(VT_BYREF | VT_R8); v.pdblVal = p; return v; }
VARIANT byRef(VARIANT_BOOL* p) { VARIANT v = tagged(VT_BYREF | VT_BOOL); v.pboolVal = p; return v; }
VARIANT byRef(std::string* p) { VARIANT v = tagged(VT_BYREF | VT_BSTR); v.pbstrVal = p; return v; }
VARIANT byRef(IDispatch** p) { VARIANT v = tagged(VT_BYREF | VT_DISPATCH); v.ppdispVal = p; return v; }

bool isMissing(const VARIANT& v) {
    // Reading through a by-reference variant lets a missing argument passed by reference count as
    // missing too.
    const VARIANT& d = deref(v);
    return d.vt == VT_ERROR && d.scode == DISP_E_PARAMNOTFOUND;
}

const VARIANT& deref(const VARIANT& v) {
    // Only one level of reference is followed, and a null pointer yields v itself.
    return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}
VARIANT& deref(VARIANT& v) { return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v; }

HRESULT toText(const VARIANT& v, std::string* out) {
    // Text already: taken as it is, without the copy a conversion makes.
    if (v.vt == VT_BSTR) {
        *out = v.bstrVal;
        return S_OK;
    }
    VARIANT r;
    HRESULT h = VariantChangeType(&r, &v, 0, VT_BSTR);
    if (SUCCEEDED(h)) *out = std::move(r.bstrVal);
    return h;
}

// Goes through VariantChangeType, so text is parsed and numbers are rounded as toInteger rounds,
// within the LONG range. out is written only on success.
HRESULT toLong(const VARIANT& v, LONG* out) {
    VARIANT r;
    HRESULT h = VariantChangeType(&r, &v, 0, VT_I4);
    if (SUCCEEDED(h)) *out = r.lVal;
    return h;
}

HRESULT toDouble(const VARIANT& v, double* out) {
    VARIANT r;
    HRESULT h = VariantChangeType(&r, &v, 0, VT_R8);
    if (SUCCEEDED(h)) *out = r.dblVal;
    return h;
}

HRESULT toBool(const VARIANT& v, bool* out) {
    VARIANT r;
    HRESULT h = VariantChangeType(&r, &v, 0, VT_BOOL);
    if (SUCCEEDED(h)) *out = r.boolVal != VARIANT_FALSE;
    return h;
}

} // namespace winsys::com
