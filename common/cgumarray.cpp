#include "common/cgumarray.h"

// Cells live row after row in one vector sized for `capacity_` rows; it
// grows by half (rounded half to even: 2, 3, 4, 6, 9, 14 ...) when a row
// no longer fits. Sort gives the plain exchange sort's order, which does not
// keep the order of equal rows, on keys read from the cells once (a text
// key points at the cell's text); keys that compare as an order take a
// road of n log n to it, and the rows are then moved in place.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "common/exchange_order.h"
#include "common/interfaces/table.h"
#include "common/mcommon.h"
#include "common/server.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/core/guid.h"
#include "platform/core/text.h"
#include "platform/core/text_blocks.h"

namespace halvenlib {

using namespace win;
using namespace winsys::com;

namespace {

constexpr LONG kMinCapacity = 2;

bool isNumeric(VARTYPE vt) {
    return vt == VT_I2 || vt == VT_I4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BOOL || vt == VT_UI1;
}

// A table may list a hundred thousand add-ons, two cells each, so a cell
// is kept small: a number in place, a text in the table's text blocks
// (never moved, so a cell points into them), an add-on's id (a GUID's text
// as guidToString writes it) as its 16 bytes there, an object by
// reference, and anything else (an array) as a variant of its own.
struct Cell {
    enum Kind : std::uint8_t { Plain, Text, Guid, Object, Boxed };
    VARTYPE vt;
    Kind kind;
    std::uint32_t length; // of a Text (a Guid: its 16 bytes)
    union {
        std::int64_t raw;
        const char* text;
        IUnknown* unk;
        VARIANT* boxed;
    };
};
static_assert(sizeof(Cell) == 16);

constexpr Cell kEmptyCell{VT_EMPTY, Cell::Plain, 0, {0}};

// A cell as the sort compares it, read once: its text (in place), its
// number, or what it is when it is neither.
struct SortKey {
    enum Kind : std::uint8_t { Null, Empty, Number, Text, Other } kind = Empty;
    std::uint32_t length = 0;
    union {
        double number = 0;
        const char* text;
    };
    std::string_view view() const { return {text, length}; }
};

// Texts in the order of their UTF-16 code units, as the sort has always
// compared them. Where the two first differ in plain ASCII after plain
// ASCII (or one ends there), the bytes decide; elsewhere both are converted.
int compareUtf16Order(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Past the equal start eight bytes at a time, then to the first difference.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    const bool cleanBefore = i == 0 || static_cast<unsigned char>(a[i - 1]) < 0x80;
    if (i == n) {
        if (a.size() == b.size()) return 0;
        const unsigned char next = static_cast<unsigned char>(a.size() > n ? a[n] : b[n]);
        if (cleanBefore && next < 0x80) return a.size() < b.size() ? -1 : 1;
    } else {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (cleanBefore && x < 0x80 && y < 0x80) return x < y ? -1 : 1;
    }
    const int c = winsys::toUtf16(a).compare(winsys::toUtf16(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Key comparison: -1, 0 or 1; nothing when the two cannot be ordered
// (Null on either side: such a pair is never swapped). Texts by UTF-16 code
// unit, numbers by value, a number before a text, Empty as 0 or "".
HRESULT compareKeys(const SortKey& a, const SortKey& b, std::optional<int>* out) {
    *out = std::nullopt;
    if (a.kind == SortKey::Null || b.kind == SortKey::Null) return S_OK;
    if (a.kind == SortKey::Other || b.kind == SortKey::Other) return raiseError(13, "Type mismatch", "CGumArray.Sort");
    const bool textA = a.kind == SortKey::Text || (a.kind == SortKey::Empty && b.kind == SortKey::Text);
    const bool textB = b.kind == SortKey::Text || (b.kind == SortKey::Empty && a.kind == SortKey::Text);
    if (textA && textB) {
        *out = compareUtf16Order(a.kind == SortKey::Text ? a.view() : std::string_view(),
                                 b.kind == SortKey::Text ? b.view() : std::string_view());
    } else if (textA != textB) {
        *out = textA ? 1 : -1; // a number sorts before a text
    } else {
        const double x = a.kind == SortKey::Number ? a.number : 0, y = b.kind == SortKey::Number ? b.number : 0;
        *out = x < y ? -1 : x > y ? 1 : 0;
    }
    return S_OK;
}

class CGumArray final : public DispatchObject<_CGumArray, ITableDirect> {
public:
    ~CGumArray() override { releaseCells(); }

    HRESULT Sort(LONG Column, VARIANT_BOOL SmallestToLargest) override {
        if (rows_ < 2) return S_OK;
        if (Column < 1 || Column > columns_) return raiseError(9, "Subscript out of range", "CGumArray.Sort");
        const bool ascending = SmallestToLargest != VARIANT_FALSE;
        std::vector<SortKey> keys(static_cast<std::size_t>(rows_));
        std::deque<std::string> guidTexts; // the keys' texts of Guid cells
        for (LONG r = 1; r <= rows_; ++r)
            keys[static_cast<std::size_t>(r - 1)] = sortKeyOf(cell(r, Column), guidTexts);
        if (sortOrderedKeys(keys, ascending)) return S_OK;
        return exchangeSort(keys, ascending);
    }

    HRESULT Init(LONG ColumnsCount) override {
        if (ColumnsCount < 0) return raiseError(5, "Invalid procedure call or argument", "CGumArray.Init");
        columns_ = ColumnsCount;
        reset();
        return S_OK;
    }

    HRESULT get_RowsCount(LONG* rows) override {
        *rows = rows_;
        return S_OK;
    }

    HRESULT get_ColumnsCount(LONG* columns) override {
        *columns = columns_;
        return S_OK;
    }

    HRESULT get_Item(LONG Row, LONG Col, VARIANT* out) override {
        if (Row < 1 || Col < 1) return raiseError(9, "Subscript out of range", "CGumArray.Item");
        if (Row > rows_ || Col > columns_) {
            VariantClear(out);
            return S_OK;
        }
        const Cell& c = cell(Row, Col);
        if (c.kind == Cell::Boxed) return VariantCopy(out, c.boxed);
        *out = variantOf(c);
        return S_OK;
    }

    HRESULT AddRow(SAFEARRAY* p) override {
        if (!p || SafeArrayGetDim(p) != 1) return raiseError(13, "Type mismatch", "CGumArray.AddRow");
        VARTYPE vt = VT_EMPTY;
        SafeArrayGetVartype(p, &vt);
        if (vt != VT_VARIANT) return raiseError(13, "Type mismatch", "CGumArray.AddRow");
        if (!initialised_) return raiseError(9, "Subscript out of range", "CGumArray.AddRow");
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(p, 1, &lower);
        SafeArrayGetUBound(p, 1, &upper);
        const long long count = static_cast<long long>(upper) - lower + 1;
        if (count > columns_)
            return raiseError(kErrRowTooWide, "The row has more cells than the table has columns", "CGumArray.AddRow");

        // A text is copied from the array straight into the table; any
        // other value is copied out first, so that a copy that fails leaves
        // the table as it was.
        const std::size_t n = static_cast<std::size_t>(std::max<long long>(count, 0));
        VARIANT* items = nullptr;
        if (HRESULT h = SafeArrayAccessData(p, reinterpret_cast<void**>(&items)); FAILED(h)) return h;
        std::vector<VARIANT> copies;
        for (std::size_t k = 0; k < n; ++k) {
            if (isKeptText(items[k])) continue;
            if (copies.empty()) copies.resize(n);
            if (HRESULT h = VariantCopy(&copies[k], &items[k]); FAILED(h)) {
                SafeArrayUnaccessData(p);
                return h;
            }
        }
        if (rows_ == capacity_) grow();
        for (std::size_t c = 0; c < n; ++c) {
            Cell& to = cell(rows_ + 1, static_cast<LONG>(c + 1));
            to = isKeptText(items[c]) ? textCell(items[c].bstrVal) : cellOf(std::move(copies[c]));
        }
        SafeArrayUnaccessData(p);
        ++rows_;
        return S_OK;
    }

    HRESULT Clear() override {
        reset();
        return S_OK;
    }

    HRESULT AddTextAndIdRow(const std::string& text, const GUID& id) override {
        if (!initialised_) return raiseError(9, "Subscript out of range", "CGumArray.AddRow");
        if (columns_ < 2)
            return raiseError(kErrRowTooWide, "The row has more cells than the table has columns", "CGumArray.AddRow");
        if (rows_ == capacity_) grow();
        cell(rows_ + 1, 1) = keepsText(text) ? textCell(text) : cellOf(makeText(text));
        cell(rows_ + 1, 2) = guidCell(id);
        ++rows_;
        return S_OK;
    }

    HRESULT AsDisplayString(std::string* text) override {
        std::string out = ReplacePlaceholders("Rows: %1, Columns: %2", {std::to_string(rows_), std::to_string(columns_)});
        out += "\r\n";
        for (LONG r = 1; r <= rows_; ++r) {
            std::string joined;
            for (LONG c = 1; c <= columns_; ++c) {
                std::string t;
                const Cell& x = cell(r, c);
                if (FAILED(toText(x.kind == Cell::Boxed ? *x.boxed : variantOf(x), &t)))
                    return raiseError(13, "Type mismatch", "CGumArray.AsDisplayString");
                if (c > 1) joined += ", ";
                joined += t;
            }
            out += ReplacePlaceholders("%1 (%2)", {std::to_string(r), joined});
            out += "\r\n";
        }
        *text = std::move(out);
        return S_OK;
    }

private:
    Cell& cell(LONG row, LONG col) {
        return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
                      static_cast<std::size_t>(col - 1)];
    }

    // ---- Cells and variants

    // A copy of a Plain, Text, Guid or Object cell.
    static VARIANT variantOf(const Cell& c) {
        VARIANT v;
        v.vt = c.vt;
        switch (c.kind) {
        case Cell::Text: v.bstrVal.assign(c.text, c.length); break;
        case Cell::Guid: v.bstrVal = winsys::guidToString(guidOf(c)); break;
        case Cell::Object:
            v.punkVal = c.unk;
            if (c.unk) c.unk->AddRef();
            break;
        default: v.raw_ = c.raw; break;
        }
        return v;
    }
    // A text held in the table's text blocks (a longer one is boxed).
    static bool keepsText(std::string_view text) { return text.size() < (1u << 31); }
    static bool isKeptText(const VARIANT& v) { return v.vt == VT_BSTR && keepsText(v.bstrVal); }
    Cell textCell(std::string_view text) {
        if (const std::optional<GUID> id = winsys::guidFromExactString(text)) return guidCell(*id);
        Cell c = kEmptyCell;
        c.vt = VT_BSTR;
        c.kind = Cell::Text;
        c.text = texts_.keep(text);
        c.length = static_cast<std::uint32_t>(text.size());
        return c;
    }
    Cell guidCell(const GUID& id) {
        Cell c = kEmptyCell;
        c.vt = VT_BSTR;
        c.kind = Cell::Guid;
        c.text = texts_.keep({reinterpret_cast<const char*>(&id), sizeof id});
        c.length = sizeof id;
        return c;
    }
    static GUID guidOf(const Cell& c) {
        GUID id;
        std::memcpy(&id, c.text, sizeof id);
        return id;
    }
    Cell cellOf(VARIANT v) {
        Cell c = kEmptyCell;
        c.vt = v.vt;
        if (!(v.vt & VT_BYREF) && (v.vt & VT_ARRAY)) {
            c.kind = Cell::Boxed;
            c.boxed = new VARIANT(std::move(v));
        } else if (isKeptText(v)) {
            return textCell(v.bstrVal);
        } else if (v.vt == VT_BSTR) {
            c.kind = Cell::Boxed;
            c.boxed = new VARIANT(std::move(v));
        } else if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
            c.kind = Cell::Object;
            c.unk = v.punkVal; // the reference moves over
            v.vt = VT_EMPTY;
            v.raw_ = 0;
        } else {
            c.raw = v.raw_;
        }
        return c;
    }
    static void release(Cell& c) {
        if (c.kind == Cell::Object && c.unk) c.unk->Release();
        else if (c.kind == Cell::Boxed) delete c.boxed;
        c = kEmptyCell;
    }


    // A Guid cell's text is written into `guidTexts`, which holds it for the key.
    static SortKey sortKeyOf(const Cell& c, std::deque<std::string>& guidTexts) {
        SortKey k;
        const VARIANT* boxed = c.kind == Cell::Boxed ? c.boxed : nullptr;
        const VARTYPE vt = boxed ? boxed->vt : c.vt;
        if (vt == VT_NULL) {
            k.kind = SortKey::Null;
        } else if (vt == VT_EMPTY) {
            k.kind = SortKey::Empty;
        } else if (vt == VT_BSTR) {
            k.kind = SortKey::Text;
            if (boxed) {
                k.text = boxed->bstrVal.data();
                k.length = static_cast<std::uint32_t>(boxed->bstrVal.size()); // held whole: texts of 2 GB are boxed
            } else if (c.kind == Cell::Guid) {
                const std::string& t = guidTexts.emplace_back(winsys::guidToString(guidOf(c)));
                k.text = t.data();
                k.length = static_cast<std::uint32_t>(t.size());
            } else {
                k.text = c.text;
                k.length = c.length;
            }
        } else if (isNumeric(vt)) {
            k.kind = SortKey::Number;
            toDouble(boxed ? *boxed : variantOf(c), &k.number);
        } else {
            k.kind = SortKey::Other;
        }
        return k;
    }

    // Where the keys compare as an order, the exchange sort's rows are
    // reached in n log n (exchange_order.cpp). Null keys compare with
    // nothing, so the exchange sort never moves them and sorts the other
    // rows around them; so does a NaN when the column holds no text (it is
    // equal to every number and Empty). False, leaving it to the exchange
    // sort itself, where it fails part-way (a cell that cannot be compared
    // meets another that is not Null) or where the keys hold no order: Empty
    // beside numbers and texts is both 0 and "", a NaN beside texts equals
    // every number yet precedes every text.
    bool sortOrderedKeys(const std::vector<SortKey>& keys, bool ascending) {
        bool numbers = false, texts = false, empty = false, nan = false, other = false;
        std::size_t nulls = 0;
        for (const SortKey& k : keys) {
            if (k.kind == SortKey::Null) ++nulls;
            else if (k.kind == SortKey::Empty) empty = true;
            else if (k.kind == SortKey::Text) texts = true;
            else if (k.kind == SortKey::Other) other = true;
            else if (std::isnan(k.number)) nan = true;
            else numbers = true;
        }
        if (other && keys.size() - nulls >= 2) return false;
        if ((empty && numbers && texts) || (nan && texts)) return false;

        // The rows whose keys compare, listed only when some row's does not
        // (a table of add-ons has none such): else row k is the k-th.
        const auto compares = [](const SortKey& k) {
            return k.kind != SortKey::Null && !(k.kind == SortKey::Number && std::isnan(k.number));
        };
        const bool allMove = std::all_of(keys.begin(), keys.end(), compares);
        std::vector<std::uint32_t> moving;
        if (!allMove) {
            for (std::size_t r = 0; r < keys.size(); ++r)
                if (compares(keys[r])) moving.push_back(static_cast<std::uint32_t>(r));
        }
        const std::size_t count = allMove ? keys.size() : moving.size();
        if (count < 2) return true;
        const auto rowAt = [&](std::size_t k) { return allMove ? k : std::size_t{moving[k]}; };
        // Texts alone (the common case) compare as texts without the
        // checks of other kinds.
        const bool textsOnly = texts && !numbers && !empty && !nan && !other;
        const auto compare = [&](std::size_t a, std::size_t b) {
            const SortKey& x = keys[rowAt(a)];
            const SortKey& y = keys[rowAt(b)];
            int c = 0;
            if (textsOnly) {
                c = compareUtf16Order(x.view(), y.view());
            } else {
                std::optional<int> o;
                compareKeys(x, y, &o); // never fails on these kinds
                c = *o;
            }
            const int sign = (c > 0) - (c < 0);
            return ascending ? sign : -sign;
        };
        // Rows in order already (equal keys included) are never swapped.
        bool inOrder = true;
        for (std::size_t k = 1; k < count && inOrder; ++k) inOrder = compare(k, k - 1) >= 0;
        if (inOrder) return true;
        // The row that ends at each place: the sort's order itself when
        // every row moves.
        std::vector<std::uint32_t> source = exchangeSortOrder(count, compare);
        if (!allMove) {
            std::vector<std::uint32_t> placed(keys.size());
            std::iota(placed.begin(), placed.end(), std::uint32_t{0});
            for (std::size_t k = 0; k < moving.size(); ++k) placed[moving[k]] = moving[source[k]];
            source = std::move(placed);
        }
        permuteRows(source);
        return true;
    }

    // Row r takes the row that was at source[r] (rows from 0), following each
    // cycle of the permutation with one row held aside.
    void permuteRows(std::vector<std::uint32_t>& source) {
        const std::size_t width = static_cast<std::size_t>(columns_);
        std::vector<Cell> held(width);
        for (std::size_t start = 0; start < source.size(); ++start) {
            if (source[start] == start) continue;
            std::copy_n(&cells_[start * width], width, held.begin());
            std::size_t r = start;
            while (source[r] != start) {
                const std::size_t from = source[r];
                std::copy_n(&cells_[from * width], width, &cells_[r * width]);
                source[r] = static_cast<std::uint32_t>(r);
                r = from;
            }
            std::copy_n(held.begin(), width, &cells_[r * width]);
            source[r] = static_cast<std::uint32_t>(r);
        }
    }

    // The exchange sort as it stands, for the keys above. A pass whose row
    // is Null swaps nothing (a Null never compares) and is passed over.
    HRESULT exchangeSort(std::vector<SortKey>& keys, bool ascending) {
        for (LONG i = 1; i < rows_; ++i) {
            if (keys[static_cast<std::size_t>(i - 1)].kind == SortKey::Null) continue;
            for (LONG j = i + 1; j <= rows_; ++j) {
                SortKey& a = keys[static_cast<std::size_t>(i - 1)];
                SortKey& b = keys[static_cast<std::size_t>(j - 1)];
                std::optional<int> c;
                if (HRESULT h = compareKeys(a, b, &c); FAILED(h)) return h;
                if (c && (ascending ? *c > 0 : *c < 0)) {
                    swapRows(i, j);
                    std::swap(a, b);
                }
            }
        }
        return S_OK;
    }

    void swapRows(LONG i, LONG j) {
        for (LONG c = 1; c <= columns_; ++c) std::swap(cell(i, c), cell(j, c));
    }

    void releaseCells() {
        for (Cell& c : cells_) release(c);
    }

    void reset() {
        releaseCells();
        initialised_ = true;
        rows_ = 0;
        capacity_ = kMinCapacity;
        cells_.assign(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(columns_), kEmptyCell);
        cells_.shrink_to_fit();
        texts_.clear();
    }

    void grow() {
        capacity_ = static_cast<LONG>(std::nearbyint(capacity_ * 1.5));
        const std::size_t cells = static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(columns_);
        cells_.reserve(cells); // exactly: resize alone would take room for twice the rows
        cells_.resize(cells, kEmptyCell);
    }

    bool initialised_ = false; // a new object has no storage until Init
    LONG columns_ = 0;
    LONG rows_ = 0;
    LONG capacity_ = 0;
    std::vector<Cell> cells_;
    winsys::TextBlocks texts_; // the cells' texts
};

const ClassRegistration kRegistration{{CLSID_CGumArray, "CGumArray", "Halvenlib.CGumArray", 0, &createCGumArray},
                                      {{_CGumArray::iid, "_CGumArray"}}};

} // namespace

HRESULT createCGumArray(REFIID riid, void** ppv) { return createAs<CGumArray>(riid, ppv); }

} // namespace halvenlib
