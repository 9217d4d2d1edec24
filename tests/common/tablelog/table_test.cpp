// CGumArray through COM: identity and slot order, filling and reading,
// growth, the exchange sort's order (binary text order, numbers before
// texts, equal keys), the display text and the errors.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/interfaces/table.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_error.h"
#include "platform/com/late_bound.h"
#include "platform/com/safearray.h"
#include "platform/core/guid.h"
#include "platform/core/text.h"
#include "tests/support/com_library.h"
#include "tests/support/test_prefix.h"
#include "tests/support/vtable_check.h"

using namespace win;
using namespace winsys::com;
using namespace halvenlib;

namespace {

// Each test builds its own TestPrefix and then a ComLibrary from HALVENLIB_PATH; as members they
// stay alive for the whole test, and the helpers below wrap _CGumArray calls in gtest
// expectations.
class Table : public ::testing::Test {
protected:
    // Failures are recorded with EXPECT rather than ASSERT, so the pointer is returned even when
    // creation failed. Init runs only when creation produced an object.
    ComPtr<_CGumArray> make(LONG columns) {
        ComPtr<_CGumArray> t;
        EXPECT_EQ(createInstance(CLSID_CGumArray, &t), S_OK);
        if (t) {
            EXPECT_EQ(t->Init(columns), S_OK);
        }
        return t;
    }
    // AddRow with a variant array whose lower bound is `lower`.
    static HRESULT addRow(_CGumArray* t, const std::vector<VARIANT>& cells, LONG lower = 1) {
        // makeVariantArray builds a SAFEARRAY with lower bound `lower`, and makeArray wraps it in
        // a VARIANT. Only parray reaches AddRow, as a direct caller would pass it.
        const VARIANT array = makeArray(makeVariantArray(cells, lower));
        return t->AddRow(array.parray);
    }
    static VARIANT item(_CGumArray* t, LONG row, LONG col) {
        // The cell starts as a text, so a get_Item that never wrote it would read back as
        // "sentinel". The VT_EMPTY checks elsewhere therefore prove the call overwrote it.
        VARIANT v = makeText("sentinel");
        // Row and column go into the failure message, so a mismatch in a loop names its cell.
        EXPECT_EQ(t->get_Item(row, col, &v), S_OK) << row << "," << col;
        return v;
    }
    static std::string text(_CGumArray* t, LONG row, LONG col) {
        const VARIANT v = item(t, row, col);
        std::string s;
        EXPECT_EQ(toText(v, &s), S_OK);
        return s;
    }
    static LONG rows(_CGumArray* t) {
        // n starts at -1 and the HRESULT is ignored, so a call that fails without writing yields
        // -1, which no real count equals.
        LONG n = -1;
        t->get_RowsCount(&n);
        return n;
    }

    testsupport::TestPrefix prefix;
    testsupport::ComLibrary lib{HALVENLIB_PATH};
};

// Plain TEST without the fixture: it checks only the static class and interface ids and the vtable
// order of the methods and property getters.
TEST(TableIdentity, IdsAndSlotOrder) {
    EXPECT_EQ(winsys::guidToString(CLSID_CGumArray), "{A1BECA44-A2B4-4892-B3F3-1EC357658C94}");
    EXPECT_EQ(winsys::guidToString(_CGumArray::iid), "{2E994376-AB38-40A0-9403-01F6FB2E0800}");
    EXPECT_TRUE(testsupport::slotOrderMatches(_CGumArray::info(),
                                              {"Sort", "Init", "RowsCount (get)", "ColumnsCount (get)", "Item (get)",
                                               "AddRow", "Clear", "AsDisplayString"}));
}

TEST_F(Table, CreatableByProgIdAndItemIsTheDefaultMember) {
    ComPtr<IDispatch> t;
    // Created through its ProgID and used only through IDispatch, so each call below goes by name,
    // as a late-bound caller's would.
    ASSERT_EQ(createByProgId("Halvenlib.CGumArray", _CGumArray::iid, t.putVoid()), S_OK);
    callMethod(t.get(), "Init", {makeLong(2)});
    VARIANT cells = makeArray(makeVariantArray({makeText("a"), makeText("b")}, 0));
    // The row is passed by reference, with lower bound 0.
    callMethod(t.get(), "AddRow", {byRef(&cells)});
    // A property get on DISPID_VALUE with (1, 2) reads Item row 1, column 2 and gives "b". So Item
    // is the default member, and the element at index 0 landed in column 1.
    EXPECT_EQ(invokeById(t.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {makeLong(1), makeLong(2)}).bstrVal, "b");
    EXPECT_EQ(getProperty(t.get(), "RowsCount").lVal, 1);
}

TEST_F(Table, NewObjectIsEmptyAndRefusesRowsUntilInit) {
    ComPtr<_CGumArray> t;
    ASSERT_EQ(createInstance(CLSID_CGumArray, &t), S_OK);
    LONG n = -1;
    EXPECT_EQ(t->get_ColumnsCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rows(t.get()), 0);
    // With no Init the table has 0 columns, so even an empty row is refused with
    // hresultFromNumber(9) and the count stays 0.
    EXPECT_EQ(addRow(t.get(), {}), hresultFromNumber(9));
    EXPECT_EQ(rows(t.get()), 0);
}

TEST_F(Table, RowsKeepTheirCellsAcrossGrowth) {
    auto t = make(2);
    // Fifty rows pass every capacity in the comment, so reading each row back checks that its
    // cells survive every reallocation.
    const LONG count = 50; // grows 2, 3, 4, 6, 9, 14, 21, 32, 48, 72
    for (LONG r = 1; r <= count; ++r)
        ASSERT_EQ(addRow(t.get(), {makeLong(r), makeText("row " + std::to_string(r))}), S_OK);
    EXPECT_EQ(rows(t.get()), count);
    for (LONG r = 1; r <= count; ++r) {
        EXPECT_EQ(item(t.get(), r, 1).lVal, r);
        EXPECT_EQ(text(t.get(), r, 2), "row " + std::to_string(r));
    }
}

// A listing of a hundred thousand add-ons is one table: its cells take room
// for the rows it grew to, half as many again at most, and no more.
TEST_F(Table, GrowthTakesRoomForHalfAsManyRowsAgainAtMost) {
    auto t = make(2);
    // Room for 70,803 rows is full, so row 70,804 forces a step to 106,204 rows. That is the
    // largest spare room a step leaves.
    constexpr LONG kRows = 70804; // one past a growth step: room for 106,204 rows
    // One array serves every row and is made before `before` is taken, so only the table's own
    // storage is measured.
    const VARIANT array = makeArray(makeVariantArray({makeLong(1), makeLong(2)}, 1));
    // With glibc's mallinfo2, uordblks counts heap bytes in use and hblkhd counts bytes in mmapped
    // blocks. A large cell block is mapped apart, so both are summed.
    const auto inUse = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; }; // a large block is mapped apart
    const std::size_t before = inUse();
    for (LONG r = 1; r <= kRows; ++r) ASSERT_EQ(t->AddRow(array.parray), S_OK);
    // 106,204 rows × 2 cells × 16 bytes is 3,398,528 bytes, plus 8,192 bytes of slack.
    EXPECT_LE(inUse() - before, 106204u * 2 * 16 + 8192);
}

// An add-on's id is kept in 16 bytes; it and every text like it read back
// as given, alone and in the display text.
TEST_F(Table, IdsAndTextsLikeThemReadBackAsGiven) {
    // Two entries are well-formed braced ids that differ only in letter case. The others lack
    // braces, hold a non-hex letter or have one digit too many, yet every one must come back
    // unchanged.
    const std::vector<std::string> ids = {
        "{5C0C0A11-0000-4000-8000-000000000001}", "{5c0c0a11-0000-4000-8000-00000000000a}",
        "5C0C0A11-0000-4000-8000-000000000001",   "{5C0C0A11-0000-4000-8000-00000000000G}",
        "{5C0C0A11-0000-4000-8000-0000000000012}",
    };
    auto t = make(1);
    for (const std::string& id : ids) ASSERT_EQ(addRow(t.get(), {makeText(id)}), S_OK);
    std::string shown;
    ASSERT_EQ(t->AsDisplayString(&shown), S_OK);
    for (LONG r = 1; r <= static_cast<LONG>(ids.size()); ++r) {
        SCOPED_TRACE(ids[r - 1]);
        // Each cell must come back as a BSTR, never as another variant type.
        EXPECT_EQ(item(t.get(), r, 1).vt, VT_BSTR);
        EXPECT_EQ(text(t.get(), r, 1), ids[r - 1]);
        // The display text shows each row as "index (cells)", so each id is searched for in that
        // form.
        EXPECT_NE(shown.find(std::to_string(r) + " (" + ids[r - 1] + ")"), std::string::npos) << shown;
    }

    auto many = make(1);
    constexpr int kRows = 20000;
    const auto inUse = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
    const std::size_t before = inUse();
    for (int n = 0; n < kRows; ++n) {
        char id[40];
        // %012d pads n to twelve digits, so every id is distinct and has the same braced shape; n
        // = 7 ends in "-000000000007}".
        std::snprintf(id, sizeof id, "{5C0C0A11-0000-4000-8000-%012d}", n);
        ASSERT_EQ(addRow(many.get(), {makeText(id)}), S_OK);
    }
    // A 16-byte cell and 16 bytes of text each, with the room to grow into.
    EXPECT_LE(inUse() - before, kRows * 36u);
}

// The shortcut's row (text, id) is the row AddRow makes of the text and the
// id's text: the same cells, display text and sort, and the same errors in
// a table without columns enough or without Init.
TEST_F(Table, TheShortcutAddsTheRowAddRowMakesOfAnIdsText) {
    const GUID ids[] = {
        {0x5C0C0A11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}},
        {0xABCDEF12, 0x3456, 0x4789, {0xAB, 0xCD, 0xEF, 0x00, 0x12, 0x34, 0x56, 0x78}},
        {0x0000000A, 0xB00C, 0x4D0E, {0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x5C0C0A11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}},
    };
    // The names cycle with k % 4: an ordinary name, an empty name, a name that is itself an id's
    // text, and one with non-ASCII UTF-8 bytes.
    const std::string names[] = {"Toolbar", "", "{5C0C0A11-0000-4000-8000-000000000001}", "\xC3\x84rger"};
    // What a call answers: its code, and the description and source of its error.
    const auto outcome = [](const std::function<HRESULT()>& f) {
        try {
            call(f);
        } catch (const ComError& e) {
            return std::to_string(e.hresult()) + " " + e.description() + " (" + e.source() + ")";
        }
        return std::string("S_OK");
    };
    // Column 3 is read even in narrower tables; this relies on out-of-range reads giving Empty,
    // checked in OutOfRangeReadsAndShortSortsAreQuiet.
    const auto contents = [](_CGumArray* t) {
        std::string shown;
        EXPECT_EQ(t->AsDisplayString(&shown), S_OK);
        for (LONG r = 1; r <= rows(t); ++r)
            for (LONG c = 1; c <= 3; ++c) shown += " " + std::to_string(item(t, r, c).vt) + ":" + text(t, r, c);
        return shown;
    };
    // With -1 and 0 columns neither table has Init or room, and with 1 column the two-cell row is
    // too wide, so both paths must fail alike. With 2 and 3 columns both must accept it.
    for (const LONG columns : {-1, 0, 1, 2, 3}) { // -1: no Init
        SCOPED_TRACE(columns);
        ComPtr<_CGumArray> byRow, byShortcut;
        ASSERT_EQ(createInstance(CLSID_CGumArray, &byRow), S_OK);
        ASSERT_EQ(createInstance(CLSID_CGumArray, &byShortcut), S_OK);
        if (columns >= 0) {
            ASSERT_EQ(byRow->Init(columns), S_OK);
            ASSERT_EQ(byShortcut->Init(columns), S_OK);
        }
        // The shortcut interface comes from the same object, so its rows land in byShortcut.
        const ComPtr<ITableDirect> shortcut = byShortcut.as<ITableDirect>();
        ASSERT_TRUE(shortcut);
        for (std::size_t k = 0; k < std::size(ids); ++k) {
            const std::string& name = names[k % std::size(names)];
            // The AddRow side gets guidToString's text of the id, which the shortcut's row must
            // equal cell for cell.
            const VARIANT idText = makeText(winsys::guidToString(ids[k]));
            EXPECT_EQ(outcome([&] { return shortcut->AddTextAndIdRow(name, ids[k]); }),
                      outcome([&] { return addRow(byRow.get(), {makeText(name), idText}); }));
        }
        EXPECT_EQ(rows(byShortcut.get()), rows(byRow.get()));
        EXPECT_EQ(contents(byShortcut.get()), contents(byRow.get()));
        // Both tables are sorted descending on the name column and then on the id column, and must
        // agree in outcome and contents after each sort.
        for (const LONG column : {1, 2}) {
            EXPECT_EQ(outcome([&] { return byShortcut->Sort(column, VARIANT_FALSE); }),
                      outcome([&] { return byRow->Sort(column, VARIANT_FALSE); }));
            EXPECT_EQ(contents(byShortcut.get()), contents(byRow.get()));
        }
    }
}

// Lower bounds 1, 0 and 5 all put the first element in column 1. Cells past a short row's end stay
// Empty.
TEST_F(Table, ShortRowsLeaveEmptyCellsAndAnyLowerBoundMapsToColumnOne) {
    auto t = make(3);
    ASSERT_EQ(addRow(t.get(), {makeText("a"), makeText("b")}, 1), S_OK);
    ASSERT_EQ(addRow(t.get(), {makeText("c")}, 0), S_OK);
    ASSERT_EQ(addRow(t.get(), {makeText("d"), makeText("e"), makeText("f")}, 5), S_OK);
    EXPECT_EQ(text(t.get(), 1, 2), "b");
    EXPECT_EQ(item(t.get(), 1, 3).vt, VT_EMPTY);
    EXPECT_EQ(text(t.get(), 2, 1), "c");
    EXPECT_EQ(item(t.get(), 2, 2).vt, VT_EMPTY);
    EXPECT_EQ(text(t.get(), 3, 1), "d");
    EXPECT_EQ(text(t.get(), 3, 3), "f");
}

// The returned IDispatch must be the very pointer QueryInterface gives for `other`, so the cell
// holds the object itself and not a copy.
TEST_F(Table, ObjectCellsAreHandedOutByReference) {
    auto t = make(1);
    auto other = make(1);
    ASSERT_EQ(addRow(t.get(), {makeObject(other.get())}), S_OK);
    const VARIANT v = item(t.get(), 1, 1);
    ASSERT_EQ(v.vt, VT_DISPATCH);
    ComPtr<IDispatch> same;
    // QueryInterface gives `other`'s IDispatch pointer, which is the one the cell must hand out.
    other->QueryInterface(IDispatch::iid, same.putVoid());
    EXPECT_EQ(v.pdispVal, same.get());
}

TEST_F(Table, InitAndClearEmptyTheTable) {
    auto t = make(2);
    ASSERT_EQ(addRow(t.get(), {makeText("a"), makeText("b")}), S_OK);
    ASSERT_EQ(addRow(t.get(), {makeText("c"), makeText("d")}), S_OK);

    // Clear drops the rows but keeps the column count. A later Init with a new count also drops
    // every row.
    ASSERT_EQ(t->Clear(), S_OK);
    LONG cols = 0;
    t->get_ColumnsCount(&cols);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(rows(t.get()), 0);
    // Row 1 no longer exists, yet reading it gives Empty rather than an error.
    EXPECT_EQ(item(t.get(), 1, 1).vt, VT_EMPTY);

    ASSERT_EQ(addRow(t.get(), {makeText("x"), makeText("y")}), S_OK);
    ASSERT_EQ(t->Init(4), S_OK);
    t->get_ColumnsCount(&cols);
    EXPECT_EQ(cols, 4);
    EXPECT_EQ(rows(t.get()), 0);
    EXPECT_EQ(addRow(t.get(), {makeText("1"), makeText("2"), makeText("3"), makeText("4")}), S_OK);
    EXPECT_EQ(text(t.get(), 1, 4), "4");
}

// Each case names its rows r1, r2 … in column 1, sorts on column 2 and reads column 1 back. For
// keys B, B, A ascending, r1 swaps with r3 (A before B), and then the two Bs compare equal, so the
// first B ends last: r3, r2, r1.
TEST_F(Table, SortOrders) {
    const VARIANT E = makeEmpty();
    auto T = [](const char* s) { return makeText(s); };
    auto N = [](LONG n) { return makeLong(n); };
    const struct {
        const char* label;
        std::vector<VARIANT> keys; // column 2; column 1 holds r1, r2 ... in adding order
        bool ascending;
        std::vector<std::string> order; // column 1 after the sort
    } rows[] = {
        {"binary text order: upper before lower", {T("b"), T("B"), T("a")}, true, {"r2", "r3", "r1"}},
        {"Z before a", {T("a"), T("Z")}, true, {"r2", "r1"}},
        {"equal keys: the first B ends last", {T("B"), T("B"), T("A")}, true, {"r3", "r2", "r1"}},
        {"two equal keys are never swapped", {T("A"), T("A")}, true, {"r1", "r2"}},
        {"equal keys descending", {T("A"), T("A"), T("B")}, false, {"r3", "r2", "r1"}},
        {"descending texts", {T("a"), T("c"), T("b")}, false, {"r2", "r3", "r1"}},
        {"numbers by value", {N(10), N(9), N(100)}, true, {"r2", "r1", "r3"}},
        {"numbers before texts, Empty as 0 and as \"\"", {N(10), T("9"), N(2), E}, true, {"r4", "r3", "r1", "r2"}},
        {"Empty against a negative number", {E, N(-1)}, true, {"r2", "r1"}},
        {"Boolean True is -1", {N(0), makeBool(true)}, true, {"r2", "r1"}},
        {"already in order", {T("a"), T("b"), T("c")}, true, {"r1", "r2", "r3"}},
        {"ids by their texts, kept as ids or not",
         {T("{5C0C0A11-0000-4000-8000-00000000000B}"), T("{5c0c0a11-0000-4000-8000-00000000000a}"),
          T("{5C0C0A11-0000-4000-8000-00000000000A}"), T("{5C0C0A11-0000-4000-8000-00000000000")},
         true, {"r4", "r3", "r1", "r2"}},
        {"ids descending", {T("{00000000-0000-0000-0000-000000000001}"), T("{F0000000-0000-0000-0000-000000000000}")},
         false, {"r2", "r1"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        auto t = make(2);
        for (std::size_t k = 0; k < r.keys.size(); ++k)
            ASSERT_EQ(addRow(t.get(), {makeText("r" + std::to_string(k + 1)), r.keys[k]}), S_OK);
        ASSERT_EQ(t->Sort(2, r.ascending ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        std::vector<std::string> got;
        for (LONG k = 1; k <= static_cast<LONG>(r.keys.size()); ++k) got.push_back(text(t.get(), k, 1));
        EXPECT_EQ(got, r.order);
    }
}

// The documented exchange sort, on cells described by kind and value, as
// the order any table must come out in: random tables of distinct keys,
// equal keys, Empty, Null and texts whose UTF-8 and UTF-16 orders differ;
// then tables of up to 600 rows over a few keys, where most rows have an
// equal, with NaN and cells that cannot be compared (the sort fails where
// the exchange sort does, its rows as that left them).
struct ExchangeKey {
    // The kind decides which of the fields below a comparison reads.
    char kind; // 'T' text, 'N' number, 'E' Empty, '0' Null, 'O' an object
    double number;
    // The UTF-16 form is what reference comparisons use. utf8 below must hold the same text, since
    // it is what the table receives.
    std::u16string chars;
    std::string utf8;
};

class ExchangeSort : public Table {
protected:
    // -1, 0, 1; 2: cannot be ordered; 3: the comparison fails.
    static int compare(const ExchangeKey& a, const ExchangeKey& b) {
        // Null against anything counts as unorderable and is never swapped. It is checked before
        // objects, so Null beside an object does not fail.
        if (a.kind == '0' || b.kind == '0') return 2;
        if (a.kind == 'O' || b.kind == 'O') return 3;
        // Empty counts as a text, with its empty chars, only beside a text. Otherwise it compares
        // as the number 0.
        const bool ta = a.kind == 'T' || (a.kind == 'E' && b.kind == 'T');
        const bool tb = b.kind == 'T' || (b.kind == 'E' && a.kind == 'T');
        if (ta && tb) return a.chars < b.chars ? -1 : b.chars < a.chars ? 1 : 0;
        // A text against a number always ranks after it.
        if (ta != tb) return ta ? 1 : -1;
        // NaN is neither less nor greater, so it compares as equal to every number and never
        // moves.
        return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
    }

    // The table's rows after its Sort match the exchange sort's, which
    // fails with a type mismatch where the reference's comparison fails.
    void expectExchangeOrder(const std::vector<ExchangeKey>& rowsKeys, bool ascending) {
        const int n = static_cast<int>(rowsKeys.size());
        std::vector<int> expected(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) expected[static_cast<std::size_t>(k)] = k + 1;
        std::vector<ExchangeKey> order = rowsKeys;
        bool fails = false;
        // Each position i is compared with every later j and swapped when out of order, so the
        // equal keys' final order depends on these exact swaps.
        for (int i = 0; i < n - 1 && !fails; ++i)
            for (int j = i + 1; j < n; ++j) {
                const int c = compare(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
                // A failing comparison stops both loops. The rows already swapped stay as they
                // are, and they are what the table must show after its failed Sort.
                if (c == 3) {
                    fails = true;
                    break;
                }
                if (c != 2 && (ascending ? c > 0 : c < 0)) {
                    std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
                    std::swap(expected[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(j)]);
                }
            }

        auto t = make(2);
        auto other = make(1);
        for (int k = 0; k < n; ++k) {
            const ExchangeKey& key = rowsKeys[static_cast<std::size_t>(k)];
            // Kinds other than 'T', 'N', 'E' and 'O' become Null. Every object key is the same
            // `other` table.
            const VARIANT v = key.kind == 'T'   ? makeText(key.utf8)
                              : key.kind == 'N' ? makeDouble(key.number)
                              : key.kind == 'E' ? makeEmpty()
                              : key.kind == 'O' ? makeObject(other.get())
                                                : makeNull();
            ASSERT_EQ(addRow(t.get(), {makeLong(k + 1), v}), S_OK);
        }
        // Where the reference stopped, Sort must return hresultFromNumber(13). Otherwise it must
        // succeed, and in both cases the rows must match.
        EXPECT_EQ(t->Sort(2, ascending ? VARIANT_TRUE : VARIANT_FALSE), fails ? hresultFromNumber(13) : S_OK);
        std::vector<int> got;
        for (LONG k = 1; k <= n; ++k) got.push_back(static_cast<int>(item(t.get(), k, 1).lVal));
        // ASSERT stops the round at its first mismatch, so one round reports no more than one
        // failure.
        ASSERT_EQ(got, expected);
    }
};

TEST_F(ExchangeSort, SortEndsAsTheExchangeSortDoes) {
    // The first five keys are all texts, including the empty one. The rest add numbers, Empty and
    // Null.
    const std::vector<ExchangeKey> keys = {
        {'T', 0, u"a", "a"},
        {'T', 0, u"B", "B"},
        {'T', 0, u"\uff5e", "\xef\xbd\x9e"},
        {'T', 0, u"\U0001d11e", "\xf0\x9d\x84\x9e"}, // after U+FF5E in UTF-8, before it in UTF-16
        {'T', 0, u"", ""},
        {'N', 3, {}, {}},
        {'N', -1, {}, {}},
        {'N', 0, {}, {}},
        {'N', 2.5, {}, {}},
        {'E', 0, {}, {}},
        {'0', 0, {}, {}},
    };
    // A fixed seed makes every round repeatable.
    std::mt19937 random(20261211);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Even rounds use distinct keys. round % 4 < 2 picks ascending, so all four combinations
        // recur.
        const bool distinct = round % 2 == 0;
        const bool ascending = round % 4 < 2;
        std::vector<ExchangeKey> rowsKeys;
        // Each table has between 2 and 31 rows.
        const int n = 2 + static_cast<int>(random() % 30);
        for (int k = 0; k < n; ++k) {
            if (distinct) { // distinct texts and numbers, in random order
                if (random() % 2) {
                    // k makes every text distinct. The two non-ASCII tails give texts whose UTF-8
                    // and UTF-16 orders differ.
                    const std::string t = "k" + std::to_string(k) + (k % 3 ? "\xf0\x9d\x84\x9e" : "\xef\xbd\x9e");
                    rowsKeys.push_back({'T', 0, winsys::toUtf16(t), t});
                } else {
                    // Numbers are ±k, distinct for each k.
                    rowsKeys.push_back({'N', static_cast<double>(k) * (k % 2 ? 1 : -1), {}, {}});
                }
            } else {
                // In rounds with round % 8 < 4 the keys come only from the five texts. In the
                // other rounds they come from the whole pool.
                rowsKeys.push_back(keys[random() % (round % 8 < 4 ? 5 : keys.size())]);
            }
        }
        std::shuffle(rowsKeys.begin(), rowsKeys.end(), random);
        expectExchangeOrder(rowsKeys, ascending);
    }
}

TEST_F(ExchangeSort, ManyEqualKeysEndAsTheExchangeSortLeavesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        std::vector<ExchangeKey> pool; // each row's key drawn from it
    } pools[] = {
        {"one empty text", {{'T', 0, u"", ""}}},
        {"two texts", {{'T', 0, u"", ""}, {'T', 0, u"a", "a"}}},
        {"four texts and Empty", {{'T', 0, u"", ""}, {'T', 0, u"a", "a"}, {'T', 0, u"B", "B"}, {'T', 0, u"b", "b"}, {'E', 0, {}, {}}}},
        {"three numbers and Empty", {{'N', 1, {}, {}}, {'N', 0, {}, {}}, {'N', -2, {}, {}}, {'E', 0, {}, {}}}},
        {"texts and numbers", {{'T', 0, u"x", "x"}, {'T', 0, u"y", "y"}, {'N', 7, {}, {}}, {'N', 5, {}, {}}}},
        {"texts and Null", {{'T', 0, u"x", "x"}, {'T', 0, u"y", "y"}, {'0', 0, {}, {}}}},
        {"numbers and NaN", {{'N', 1, {}, {}}, {'N', 2, {}, {}}, {'N', nan, {}, {}}, {'E', 0, {}, {}}}},
        {"NaN beside texts", {{'N', 1, {}, {}}, {'N', nan, {}, {}}, {'T', 0, u"x", "x"}}},
        {"Empty beside numbers and texts", {{'N', 1, {}, {}}, {'N', -1, {}, {}}, {'T', 0, u"x", "x"}, {'E', 0, {}, {}}}},
        {"an object among texts and Null", {{'T', 0, u"a", "a"}, {'T', 0, u"b", "b"}, {'0', 0, {}, {}}, {'O', 0, {}, {}}}},
    };
    std::mt19937 random(20261212);
    for (const auto& p : pools) {
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(std::string(p.label) + ", round " + std::to_string(round));
            // Between 2 and 601 rows.
            const std::size_t n = 2 + random() % 600;
            std::vector<ExchangeKey> rowsKeys;
            // Uneven weights, so that some keys have long runs and others few rows.
            const std::size_t narrowed = 1 + random() % p.pool.size();
            for (std::size_t k = 0; k < n; ++k)
                rowsKeys.push_back(p.pool[random() % 4 == 0 ? random() % p.pool.size() : random() % narrowed]);
            // Even rounds sort ascending and odd rounds descending.
            expectExchangeOrder(rowsKeys, round % 2 == 0);
        }
    }
}

// Sorting on column 1 moves all three cells together, including the Empty third cell of the short
// row.
TEST_F(Table, SortMovesWholeRows) {
    auto t = make(3);
    ASSERT_EQ(addRow(t.get(), {makeText("b"), makeLong(1), makeText("x")}), S_OK);
    ASSERT_EQ(addRow(t.get(), {makeText("a"), makeLong(2)}), S_OK);
    ASSERT_EQ(t->Sort(1, VARIANT_TRUE), S_OK);
    EXPECT_EQ(text(t.get(), 1, 1), "a");
    EXPECT_EQ(item(t.get(), 1, 2).lVal, 2);
    EXPECT_EQ(item(t.get(), 1, 3).vt, VT_EMPTY);
    EXPECT_EQ(text(t.get(), 2, 1), "b");
    EXPECT_EQ(item(t.get(), 2, 2).lVal, 1);
    EXPECT_EQ(text(t.get(), 2, 3), "x");
}

TEST_F(Table, DisplayString) {
    auto t = make(2);
    std::string s;
    ASSERT_EQ(t->AsDisplayString(&s), S_OK);
    // The header is "Rows: n, Columns: c" and a CRLF. Each row follows as "index (cells)", with
    // cells joined by ", ".
    EXPECT_EQ(s, "Rows: 0, Columns: 2\r\n");
    ASSERT_EQ(addRow(t.get(), {makeText("a"), makeText("b")}), S_OK);
    ASSERT_EQ(addRow(t.get(), {makeLong(7)}), S_OK);
    ASSERT_EQ(t->AsDisplayString(&s), S_OK);
    // Row 2 has one cell, so its Empty second cell shows as nothing after ", ".
    EXPECT_EQ(s, "Rows: 2, Columns: 2\r\n1 (a, b)\r\n2 (7, )\r\n");
}

// Each case runs on a fresh three-column table holding two rows. It must fail with its HRESULT, a
// non-empty description and a source starting "CGumArray.", and the row count must be as listed
// afterwards.
TEST_F(Table, Errors) {
    struct Row {
        const char* label;
        std::function<HRESULT(_CGumArray*)> call;
        HRESULT expected;
        LONG rowsAfter;
    };
    const Row cases[] = {
        {"row wider than the table",
         [](_CGumArray* t) { return addRow(t, {makeText("1"), makeText("2"), makeText("3"), makeText("4")}); },
         static_cast<HRESULT>(0x80040000u), 2},
        {"row not an array of variants",
         [](_CGumArray* t) {
             // Two bytes rather than variants must fail with hresultFromNumber(13).
             const VARIANT a = makeArray(makeByteArray({1, 2}, 1));
             return t->AddRow(a.parray);
         },
         hresultFromNumber(13), 2},
        {"Item row 0", [](_CGumArray* t) { VARIANT v; return t->get_Item(0, 1, &v); }, hresultFromNumber(9), 2},
        {"Item column 0", [](_CGumArray* t) { VARIANT v; return t->get_Item(1, 0, &v); }, hresultFromNumber(9), 2},
        {"Sort column 0", [](_CGumArray* t) { return t->Sort(0, VARIANT_TRUE); }, hresultFromNumber(9), 2},
        {"Sort column beyond", [](_CGumArray* t) { return t->Sort(4, VARIANT_TRUE); }, hresultFromNumber(9), 2},
        {"display with an object cell",
         [](_CGumArray* t) {
             ComPtr<_CGumArray> other;
             if (HRESULT h = createInstance(CLSID_CGumArray, &other); FAILED(h)) return h;
             // The object row is added before the display fails, which is why three rows remain.
             if (HRESULT h = addRow(t, {makeObject(other.get())}); FAILED(h)) return h;
             std::string s;
             return t->AsDisplayString(&s);
         },
         hresultFromNumber(13), 3},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.label);
        auto t = make(3);
        ASSERT_EQ(addRow(t.get(), {makeText("a")}), S_OK);
        ASSERT_EQ(addRow(t.get(), {makeText("b")}), S_OK);
        try {
            // call turns a failing HRESULT into a ComError, so reaching the next line means the
            // case did not fail.
            call([&] { return r.call(t.get()); });
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.hresult(), r.expected);
            EXPECT_FALSE(e.description().empty());
            EXPECT_EQ(e.source().rfind("CGumArray.", 0), 0u) << e.source();
        }
        EXPECT_EQ(rows(t.get()), r.rowsAfter) << "a failed call adds no row";
    }
}

// Row 2 and column 3 lie outside the table, yet both read Empty with S_OK.
TEST_F(Table, OutOfRangeReadsAndShortSortsAreQuiet) {
    auto t = make(2);
    ASSERT_EQ(addRow(t.get(), {makeText("a"), makeText("b")}), S_OK);
    EXPECT_EQ(item(t.get(), 2, 1).vt, VT_EMPTY);
    EXPECT_EQ(item(t.get(), 1, 3).vt, VT_EMPTY);
    // Column 9 is out of range, yet with one row Sort succeeds, unlike Sort(4) on two rows in
    // Errors.
    EXPECT_EQ(t->Sort(9, VARIANT_TRUE), S_OK); // one row: nothing to do
    EXPECT_EQ(text(t.get(), 1, 1), "a");
}

} // namespace

// Texts compare in UTF-16 order where they first differ beyond a shared
// start, ASCII or not, or where one ends; rows in order already (equal keys
// and Nulls among them) stay as they are.
TEST_F(ExchangeSort, SharedStartsAndRowsInOrder) {
    // The table receives each text as UTF-8, while the reference compares its UTF-16 form.
    const auto t = [](const std::string& s) { return ExchangeKey{'T', 0, winsys::toUtf16(s), s}; };
    // These texts share the start "ab", or are prefixes of each other, so order falls to the first
    // differing unit or to the shorter text.
    const std::vector<ExchangeKey> mixed = {
        t("ab\xf0\x9d\x84\x9e"), t("ab\xef\xbd\x9e"), t("ab"), t("a"), t("ab\xc3\xa9"), t("abc"),
        t("\xc3\xa9z"), t("\xc3\xa9"), t("ab\xc3\xa9" "a"), t(""),
    };
    // The same rows are checked in both directions, since a descending sort makes different swaps.
    expectExchangeOrder(mixed, true);
    expectExchangeOrder(mixed, false);
    // Starts longer than a word, differing inside the second word and beyond it.
    const std::string start = "abcdefghij";
    // The shared start is ten characters long, and some texts differ only past another eight,
    // beyond a whole word.
    const std::vector<ExchangeKey> longStarts = {
        t(start + "\xf0\x9d\x84\x9e"), t(start + "\xef\xbd\x9e"), t(start), t(start + "abcdefgh" "x"),
        t(start + "abcdefgh"), t("abcdefgZ"), t(start + "abcdefgh\xc3\xa9"), t("abcdefgh"), t("abcdefghi"),
        t(start + "abcdefgh" "\xf0\x9d\x84\x9e"), t(start + "abcdefgh" "\xef\xbd\x9e"),
        t("abcdefgh" "Bijklmnop"), t("abcdefgh" "aijklmnop"), t("abcdefgh" "\xc3\xa9jklmnop"),
    };
    expectExchangeOrder(longStarts, true);
    expectExchangeOrder(longStarts, false);
    // Already ascending with an equal pair and a Null; no comparison asks for a swap, so rows 1..6
    // must stay put.
    const std::vector<ExchangeKey> inOrder = {t("a"), t("a"), {'0', 0, {}, {}}, t("b"), t("b\xc3\xa9"), t("c")};
    expectExchangeOrder(inOrder, true);
    // Reversed, the same rows are already in descending order and must also stay as they are.
    std::vector<ExchangeKey> reversed(inOrder.rbegin(), inOrder.rend());
    expectExchangeOrder(reversed, false);
}
