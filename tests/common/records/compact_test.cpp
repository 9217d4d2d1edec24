// A record keeps its parameters compactly and makes a parameter's object
// only when asked for it: what a caller can see of that. An object stays
// the parameter while anyone holds it; a parameter read again after it was
// let go has the value, name and list it had; a changed name or a made
// Values list stays. The program's shortcut (IParamsDirect) adds and reads
// as Add and Item(name).Value do, with their errors. Texts repeated across
// records, or within one, read back as given.

#include "tests/common/records/records_fixture.h"

#include <malloc.h>

#include <cstdio>

#include "platform/com/safearray.h"

namespace recordstest {
namespace {

ComPtr<_CParam> item(_CParams* p, VARIANT index) {
    ComPtr<_CParam> r;
    EXPECT_EQ(p->get_Item(&index, r.put()), S_OK);
    return r;
}

std::string valueText(_CParam* p) {
    VARIANT v;
    EXPECT_EQ(p->get_Value(&v), S_OK);
    return text(v);
}

ComPtr<IParamsDirect> direct(_CParams* p) {
    ComPtr<IParamsDirect> d;
    EXPECT_EQ(p->QueryInterface(IParamsDirect::iid, d.putVoid()), S_OK);
    return d;
}

TEST_F(Records, AParameterIsOneObjectWhileItIsHeld) {
    auto p = params();
    addParam(p.get(), "dLL", makeText("C:\\a.dll"));
    auto first = item(p.get(), makeText("dll"));
    auto again = item(p.get(), makeLong(1));
    EXPECT_EQ(first.get(), again.get());
    // What one holder does, the other sees.
    ASSERT_EQ(first->put_Name("File"), S_OK);
    EXPECT_EQ(nameOf(again.get()), "File");
}

TEST_F(Records, AParameterLetGoReadsAsItWas) {
    auto p = params();
    auto obj = collection();
    const ULONG objRefs = refs(obj.get());
    addParam(p.get(), "name", makeText("value"));
    addParam(p.get(), "object", makeObject(obj.get()));
    addParam(p.get(), "number", makeLong(42));
    addParam(p.get(), "none", std::nullopt);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(valueText(item(p.get(), makeText("name")).get()), "value");
        VARIANT v;
        ASSERT_EQ(item(p.get(), makeText("object"))->get_Value(&v), S_OK);
        EXPECT_EQ(v.vt, VT_DISPATCH);
        EXPECT_EQ(v.pdispVal, static_cast<IDispatch*>(obj.get()));
        VariantClear(&v);
        EXPECT_EQ(refs(obj.get()), objRefs + 1) << "the record holds one reference";
        ASSERT_EQ(item(p.get(), makeText("number"))->get_Value(&v), S_OK);
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, 42);
        auto none = item(p.get(), makeText("none"));
        expectRaised(raised([&] { return none->get_Value(&v); }), 9, "Halvenlib.CParam");
        EXPECT_EQ(nameOf(none.get()), "none");
    }
    EXPECT_EQ(count(p.get()), 4);
    p = nullptr;
    EXPECT_EQ(refs(obj.get()), objRefs);
}

TEST_F(Records, ARenamedParameterOrItsMadeListStays) {
    auto p = params();
    addParam(p.get(), "renamed", makeText("a"));
    addParam(p.get(), "listed", makeText("b"));
    item(p.get(), makeText("renamed"))->put_Name("Other");
    {
        auto listed = item(p.get(), makeText("listed"));
        ComPtr<_CCollection> values;
        ASSERT_EQ(listed->get_Values(values.put()), S_OK);
        add(values.get(), makeText("c"));
    }
    // The key stays the name it was added under.
    EXPECT_EQ(nameOf(item(p.get(), makeText("renamed")).get()), "Other");
    ComPtr<_CCollection> values;
    ASSERT_EQ(item(p.get(), makeText("listed"))->get_Values(values.put()), S_OK);
    EXPECT_EQ(texts(values.get()), (std::vector<std::string>{"b", "c"}));
}

TEST_F(Records, ARemovedParameterHeldElsewhereKeepsItsValue) {
    auto p = params();
    addParam(p.get(), "gone", makeText("kept"));
    auto held = item(p.get(), makeText("gone"));
    VARIANT key = makeText("gone");
    ASSERT_EQ(p->Remove(&key), S_OK);
    EXPECT_EQ(valueText(held.get()), "kept");
    p = nullptr; // the record goes before the parameter
    EXPECT_EQ(valueText(held.get()), "kept");
}

TEST_F(Records, TheShortcutAddsAndReadsAsTheMembersDo) {
    auto p = params();
    auto d = direct(p.get());
    VARIANT v = makeText("first");
    ASSERT_EQ(d->AddValue("originalName", &v), S_OK);
    auto obj = collection();
    VARIANT o = makeObject(obj.get());
    ASSERT_EQ(d->AddValue("backupCfg", &o), S_OK);
    EXPECT_EQ(o.vt, VT_EMPTY) << "an object value is taken";
    VARIANT byRefTarget = makeLong(7);
    VARIANT r = byRef(&byRefTarget);
    ASSERT_EQ(d->AddValue("key", &r), S_OK);
    EXPECT_EQ(byRefTarget.lVal, 7);

    VARIANT again = makeText("second");
    expectRaised(raised([&] { return d->AddValue("ORIGINALNAME", &again); }), 457, "Halvenlib.CParams");
    EXPECT_EQ(count(p.get()), 3);

    VARIANT read;
    ASSERT_EQ(d->ValueOf("originalname", &read), S_OK);
    EXPECT_EQ(text(read), "first");
    ASSERT_EQ(d->ValueOf("KEY", &read), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 7);
    ASSERT_EQ(d->ValueOf("backupCfg", &read), S_OK);
    EXPECT_EQ(read.pdispVal, static_cast<IDispatch*>(obj.get()));
    expectRaised(raised([&] { return d->ValueOf("missing", &read); }), 5, "Halvenlib.CParams");
    addParam(p.get(), "none", std::nullopt);
    expectRaised(raised([&] { return d->ValueOf("none", &read); }), 9, "Halvenlib.CParam");

    // What the shortcut added, the members read; what the members hold, it reads.
    EXPECT_EQ(nameOf(item(p.get(), makeLong(1)).get()), "originalName");
    EXPECT_EQ(valueText(item(p.get(), makeText("originalName")).get()), "first");
    auto held = item(p.get(), makeText("key"));
    ComPtr<_CCollection> values;
    held->get_Values(values.put());
    VARIANT one = makeLong(1);
    ASSERT_EQ(values->Remove(&one), S_OK);
    add(values.get(), makeText("changed"));
    ASSERT_EQ(d->ValueOf("key", &read), S_OK);
    EXPECT_EQ(text(read), "changed");
}

// AddValueOf copies what ValueOf reads into what AddValue adds, each kind of
// value, from another record or from the same one, with the errors of
// ValueOf first and then of AddValue; the copy stays apart from its source.
TEST_F(Records, TheShortcutCopiesAValueFromRecordToRecord) {
    auto obj = collection();
    const auto fill = [&](_CParams* p) {
        auto d = direct(p);
        VARIANT scope = makeText("Everyone");
        ASSERT_EQ(d->AddValue("scope", &scope), S_OK);
        VARIANT t = makeText("C:\\helpers\\helper1.dll"), n = makeLong(42), o = makeObject(obj.get());
        VARIANT empty = makeText(""), real = makeDouble(45000.5);
        VARIANT list = makeArray(makeVariantArray({makeLong(1)}, 0));
        ASSERT_EQ(d->AddValue("dLL", &t), S_OK);
        ASSERT_EQ(d->AddValue("number", &n), S_OK);
        ASSERT_EQ(d->AddValue("object", &o), S_OK);
        ASSERT_EQ(d->AddValue("empty", &empty), S_OK);
        ASSERT_EQ(d->AddValue("real", &real), S_OK);
        ASSERT_EQ(d->AddValue("array", &list), S_OK);
        addParam(p, "none", std::nullopt);
        addParam(p, "made", makeText("made value"));
        item(p, makeText("made")); // its object made (and let go)
    };
    fill(params().get()); // the first record: the next shares the scope's text
    auto source = params();
    fill(source.get());
    const auto s = direct(source.get());
    const char* const names[] = {"scope", "dLL", "NUMBER", "object", "empty", "real", "array", "made"};
    for (const bool self : {false, true}) {
        auto target = self ? source : params();
        auto t = direct(target.get());
        for (const char* name : names) {
            SCOPED_TRACE(std::string(name) + (self ? " within the record" : ""));
            const std::string copy = std::string("copy of ") + name;
            ASSERT_EQ(t->AddValueOf(copy, s.get(), name), S_OK);
            VARIANT expected, got;
            ASSERT_EQ(s->ValueOf(name, &expected), S_OK);
            ASSERT_EQ(t->ValueOf(copy, &got), S_OK);
            EXPECT_EQ(got.vt, expected.vt);
            if (got.vt == VT_BSTR) {
                EXPECT_EQ(text(got), text(expected));
            } else if (got.vt & VT_ARRAY) {
                EXPECT_NE(got.parray, expected.parray) << "an array is copied";
                EXPECT_EQ(elementCount(got.parray), 1u);
            } else {
                EXPECT_EQ(got.raw_, expected.raw_);
            }
        }
        expectRaised(raised([&] { return t->AddValueOf("x", s.get(), "missing"); }), 5, "Halvenlib.CParams");
        expectRaised(raised([&] { return t->AddValueOf("copy of dLL", s.get(), "missing"); }), 5, "Halvenlib.CParams");
        expectRaised(raised([&] { return t->AddValueOf("x", s.get(), "none"); }), 9, "Halvenlib.CParam");
        expectRaised(raised([&] { return t->AddValueOf("COPY OF DLL", s.get(), "number"); }), 457, "Halvenlib.CParams");
    }
    // The copies stay what they were when the source changes.
    auto target = params();
    auto t = direct(target.get());
    ASSERT_EQ(t->AddValueOf("file", s.get(), "dLL"), S_OK);
    VARIANT gone = makeText("dLL");
    ASSERT_EQ(source->Remove(&gone), S_OK);
    source = nullptr;
    VARIANT v;
    ASSERT_EQ(t->ValueOf("file", &v), S_OK);
    EXPECT_EQ(text(v), "C:\\helpers\\helper1.dll");
    EXPECT_EQ(t->AddValueOf("file", nullptr, "dLL"), E_POINTER);
}

// FindValue and AddValueOfPresent answer S_FALSE for a missing name, raise
// nothing and leave the value and the target as they were; for a name that
// is there they do what ValueOf and AddValueOf do, errors included.
TEST_F(Records, TheShortcutAsksForANameThatMayBeMissing) {
    auto source = params();
    const auto s = direct(source.get());
    VARIANT file = makeText("C:\\helpers\\helper1.dll"), number = makeLong(42);
    ASSERT_EQ(s->AddValue("dLL", &file), S_OK);
    ASSERT_EQ(s->AddValue("number", &number), S_OK);
    addParam(source.get(), "none", std::nullopt);
    auto target = params();
    const auto t = direct(target.get());
    VARIANT taken = makeText("taken");
    ASSERT_EQ(t->AddValue("copy", &taken), S_OK);

    const auto expectSame = [](const VARIANT& got, const VARIANT& expected) {
        EXPECT_EQ(got.vt, expected.vt);
        if (got.vt == VT_BSTR) EXPECT_EQ(text(got), text(expected));
        else EXPECT_EQ(got.raw_, expected.raw_);
    };
    const auto nothingRaised = [] {
        ComPtr<win::IErrorInfo> info;
        return win::GetErrorInfo(0, info.put()) == S_FALSE;
    };
    struct Case {
        const char* name;   // asked of the source
        const char* copyAs; // the name the copy is given
        HRESULT found;      // S_OK, S_FALSE (missing) or E_FAIL (FindValue raises `error`)
        LONG error;         // what FindValue or AddValueOfPresent raises; 0: nothing
    } const cases[] = {
        {"DLL", "file", S_OK, 0},
        {"number", "count", S_OK, 0},
        {"missing", "copy", S_FALSE, 0}, // the target has "copy": the source is asked first
        {"none", "nothing", E_FAIL, 9},
        {"dLL", "COPY", S_OK, 457},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + c.copyAs);
        const LONG before = count(target.get());
        if (c.found == E_FAIL) {
            VARIANT value;
            expectRaised(raised([&] { return s->FindValue(c.name, &value); }), c.error, "Halvenlib.CParam");
        } else {
            win::SetErrorInfo(0, nullptr);
            VARIANT value = makeLong(-1), expected = makeLong(-1); // a missing name leaves the sentinel
            EXPECT_EQ(s->FindValue(c.name, &value), c.found);
            EXPECT_TRUE(nothingRaised());
            if (c.found == S_OK) {
                ASSERT_EQ(s->ValueOf(c.name, &expected), S_OK);
            }
            expectSame(value, expected);
        }
        if (c.found == S_FALSE) {
            win::SetErrorInfo(0, nullptr);
            EXPECT_EQ(t->AddValueOfPresent(c.copyAs, s.get(), c.name), S_FALSE);
            EXPECT_TRUE(nothingRaised());
            EXPECT_EQ(count(target.get()), before);
        } else if (c.error != 0) {
            expectRaised(raised([&] { return t->AddValueOfPresent(c.copyAs, s.get(), c.name); }), c.error,
                         c.error == 9 ? "Halvenlib.CParam" : "Halvenlib.CParams");
            EXPECT_EQ(count(target.get()), before);
        } else {
            ASSERT_EQ(t->AddValueOfPresent(c.copyAs, s.get(), c.name), S_OK);
            VARIANT copied, original;
            ASSERT_EQ(t->ValueOf(c.copyAs, &copied), S_OK);
            ASSERT_EQ(s->ValueOf(c.name, &original), S_OK);
            expectSame(copied, original);
        }
    }
    EXPECT_EQ(s->FindValue("dLL", nullptr), E_POINTER);
    EXPECT_EQ(t->AddValueOfPresent("x", nullptr, "dLL"), E_POINTER);
}

TEST_F(Records, TextsRepeatedAcrossAndWithinRecordsReadBack) {
    std::vector<ComPtr<_CParams>> records;
    for (int n = 0; n < 40; ++n) {
        auto p = params();
        auto d = direct(p.get());
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"hive", "Software\\Same\\Key"},
                                                              {"originalName", "Name " + std::to_string(n)},
                                                              {"websearchName", "Name " + std::to_string(n)},
                                                              {"scope", n % 2 ? "Odd" : "Even"},
                                                              {"dLL", ""}}) {
            VARIANT v = makeText(value);
            ASSERT_EQ(d->AddValue(name, &v), S_OK);
        }
        records.push_back(p);
    }
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        auto d = direct(records[n].get());
        VARIANT v;
        ASSERT_EQ(d->ValueOf("hive", &v), S_OK);
        EXPECT_EQ(text(v), "Software\\Same\\Key");
        ASSERT_EQ(d->ValueOf("originalName", &v), S_OK);
        EXPECT_EQ(text(v), "Name " + std::to_string(n));
        ASSERT_EQ(d->ValueOf("websearchName", &v), S_OK);
        EXPECT_EQ(text(v), "Name " + std::to_string(n));
        ASSERT_EQ(d->ValueOf("scope", &v), S_OK);
        EXPECT_EQ(text(v), n % 2 ? "Odd" : "Even");
        ASSERT_EQ(d->ValueOf("dLL", &v), S_OK);
        EXPECT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(text(v), "");
    }
}

// Classes are listed in the order of their ids, so the many classes of one
// server file come apart, not in a row: each record still keeps no copy of
// the file's name of its own once it was given twice.
TEST_F(Records, AServerFileOfManyRecordsApartIsKeptOnce) {
    constexpr int kRecords = 2000;
    const auto file = [](int n) {
        return "C:\\Program Files\\Vendor\\Helpers\\server number " + std::to_string(n % 8) + ".dll";
    };
    std::vector<ComPtr<_CParams>> records;
    records.reserve(kRecords);
    const auto add = [&](int n) {
        auto p = params();
        auto d = direct(p.get());
        char id[40];
        std::snprintf(id, sizeof id, "{5C0C0A11-0000-4000-8000-%012d}", n);
        VARIANT v = makeText(id);
        ASSERT_EQ(d->AddValue("iD", &v), S_OK);
        v = makeText(file(n));
        ASSERT_EQ(d->AddValue("dLL", &v), S_OK);
        records.push_back(p);
    };
    for (int n = 0; n < 16; ++n) add(n); // each file given twice
    const std::size_t before = mallinfo2().uordblks;
    for (int n = 16; n < kRecords; ++n) add(n);
    // The object (64 bytes) and its block: a head, two parameters and the id.
    EXPECT_LE((mallinfo2().uordblks - before) / (kRecords - 16), 160u);
    for (int n = 0; n < kRecords; ++n) {
        VARIANT v;
        ASSERT_EQ(direct(records[n].get())->ValueOf("dLL", &v), S_OK);
        ASSERT_EQ(text(v), file(n));
    }
}

// A class id in its usual form is held as its 16 bytes; every other text
// that looks like one is held as given. Each reads back as given through
// the shortcut, the members and a copy to another record, and after its
// object was made and let go, and after the record's text was rewritten.
TEST_F(Records, ClassIdsAndTextsLikeThemReadBackAsGiven) {
    const std::vector<std::string> ids = {
        "{5C0C0A11-0000-4000-8000-000000000001}", // the usual form
        "{5c0c0a11-0000-4000-8000-00000000000a}", // lower-case digits
        "{5C0C0A11-0000-4000-8000-00000000000a}", // one lower-case digit
        "5C0C0A11-0000-4000-8000-000000000001",   // no braces
        "{5C0C0A11-0000-4000-8000-00000000000G}", // not a digit
        "{5C0C0A11+0000-4000-8000-000000000001}", // not a dash
        "{5C0C0A11-0000-4000-8000-000000000001 ", // no closing brace
        "{5C0C0A11-0000-4000-8000-0000000000012}", // one digit more
    };
    auto p = params();
    auto d = direct(p.get());
    VARIANT before = makeText("a text before them, so that theirs move when the text is rewritten");
    ASSERT_EQ(d->AddValue("before", &before), S_OK);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        VARIANT v = makeText(ids[k]);
        ASSERT_EQ(d->AddValue("id" + std::to_string(k), &v), S_OK);
    }
    auto copy = params();
    for (std::size_t k = 0; k < ids.size(); ++k)
        ASSERT_EQ(direct(copy.get())->AddValueOf("id" + std::to_string(k), d.get(), "id" + std::to_string(k)), S_OK);
    // Read through the shortcut, and through an object made and let go.
    const auto expectAll = [&](_CParams* r, bool objects) {
        for (std::size_t k = 0; k < ids.size(); ++k) {
            SCOPED_TRACE(ids[k]);
            VARIANT v;
            ASSERT_EQ(direct(r)->ValueOf("id" + std::to_string(k), &v), S_OK);
            EXPECT_EQ(v.vt, VT_BSTR);
            EXPECT_EQ(text(v), ids[k]);
            if (objects) {
                EXPECT_EQ(valueText(item(r, makeText("id" + std::to_string(k))).get()), ids[k]);
            }
        }
    };
    expectAll(copy.get(), true);
    // Parameters removed until the text is rewritten, then objects made.
    VARIANT first = makeText("before");
    ASSERT_EQ(p->Remove(&first), S_OK);
    for (int round = 0; round < 20; ++round) {
        VARIANT v = makeText(std::string(200, 'x'));
        ASSERT_EQ(d->AddValue("filler", &v), S_OK);
        VARIANT filler = makeText("filler");
        ASSERT_EQ(p->Remove(&filler), S_OK);
        expectAll(p.get(), false);
    }
    expectAll(p.get(), true);
    expectAll(p.get(), true);
}

// A record of many add-ons' class ids keeps each in 16 bytes.
TEST_F(Records, AClassIdTakesSixteenBytes) {
    constexpr int kRecords = 2000;
    std::vector<ComPtr<_CParams>> records;
    records.reserve(kRecords + 1);
    const auto add = [&](int n) {
        auto p = params();
        char id[40];
        // Ids no other test gives: a text given twice under a name is shared.
        std::snprintf(id, sizeof id, "{5C0C0A12-0000-4000-8000-%012d}", n);
        VARIANT v = makeText(id);
        ASSERT_EQ(direct(p.get())->AddValue("iD", &v), S_OK);
        records.push_back(p);
    };
    add(kRecords); // the names and texts records share are set up here
    const std::size_t before = mallinfo2().uordblks;
    for (int n = 0; n < kRecords; ++n) add(n);
    // The object (64 bytes) and its block: a head, the parameter and 16 bytes.
    EXPECT_LE((mallinfo2().uordblks - before) / kRecords, 112u);
}

// Parameters made and let go again and again, and others removed, leave
// every value readable (the record's text is rewritten as it fills).
TEST_F(Records, ManyRoundsOfMakingAndRemovingKeepEveryValue) {
    auto p = params();
    std::vector<std::string> names;
    for (int n = 0; n < 30; ++n) {
        names.push_back("p" + std::to_string(n));
        addParam(p.get(), names.back(), makeText(std::string(static_cast<std::size_t>(n % 7 + 1), 'a' + n % 26)));
    }
    for (int round = 0; round < 200; ++round) {
        const std::string& name = names[static_cast<std::size_t>(round * 7 % names.size())];
        auto made = item(p.get(), makeText(name));
        made->put_Name(name); // the same name: still plain
    }
    for (int n = 0; n < 30; n += 3) {
        VARIANT key = makeText("p" + std::to_string(n));
        ASSERT_EQ(p->Remove(&key), S_OK);
    }
    auto d = direct(p.get());
    for (int n = 0; n < 30; ++n) {
        VARIANT v;
        if (n % 3 == 0) {
            EXPECT_TRUE(raised([&] { return d->ValueOf("p" + std::to_string(n), &v); }));
            continue;
        }
        ASSERT_EQ(d->ValueOf("p" + std::to_string(n), &v), S_OK) << n;
        EXPECT_EQ(text(v), std::string(static_cast<std::size_t>(n % 7 + 1), 'a' + n % 26)) << n;
    }
    EXPECT_EQ(count(p.get()), 20);
}

TEST_F(Records, ANodeListFindsItsNodesByIdOnceLong) {
    auto list = nodes();
    std::vector<std::string> ids;
    for (int n = 0; n < 40; ++n) {
        ComPtr<_CNode> added;
        ASSERT_EQ(list->Add(added.put()), S_OK);
        ids.push_back(idOf(added.get()));
    }
    for (int n = 0; n < 40; n += 7) {
        std::string lower = ids[static_cast<std::size_t>(n)];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        VARIANT key = makeText(lower);
        ComPtr<_CNode> found;
        ASSERT_EQ(list->get_Item(&key, found.put()), S_OK) << lower;
        EXPECT_EQ(idOf(found.get()), ids[static_cast<std::size_t>(n)]);
    }
    // Added after the first look-up, and after a removal.
    ComPtr<_CNode> late;
    ASSERT_EQ(list->Add(late.put()), S_OK);
    VARIANT gone = makeText(ids[3]);
    ASSERT_EQ(list->Remove(&gone), S_OK);
    VARIANT key = makeText(idOf(late.get()));
    ComPtr<_CNode> found;
    ASSERT_EQ(list->get_Item(&key, found.put()), S_OK);
    EXPECT_EQ(found.get(), late.get());
    ComPtr<_CNode> missing;
    expectRaised(raised([&] { return list->get_Item(&gone, missing.put()); }), 5, "Halvenlib.CNodes");
    EXPECT_EQ(count(list.get()), 40);
}

} // namespace
} // namespace recordstest
