// CCollection through COM: keys without regard to case, Item and Remove by
// key and by position, Before/After insertion, the errors 457, 5 and 9,
// for-each order, object items by reference, Clear releasing its items.

#include "tests/common/records/records_fixture.h"

#include <cctype>
#include <malloc.h>
#include <random>

#include "platform/com/late_bound.h"

namespace recordstest {
namespace {

// The source text that every raised error in this file is expected to carry.
constexpr const char* kSource = "Halvenlib.CCollection";

// "a" under "K1", "b" under "k2", "c" without key.
ComPtr<_CCollection> abc() {
    // Builds the three items described above. The keys differ in case from each other, so look-ups
    // can show case is ignored. The unkeyed "c" can be reached only by position.
    ComPtr<_CCollection> c;
    EXPECT_EQ(createInstance(CLSID_CCollection, &c), S_OK);
    EXPECT_EQ(add(c.get(), makeText("a"), "K1"), S_OK);
    EXPECT_EQ(add(c.get(), makeText("b"), "k2"), S_OK);
    EXPECT_EQ(add(c.get(), makeText("c")), S_OK);
    return c;
}

TEST_F(Records, CollectionFindsByKeyWithoutCaseAndByPosition) {
    auto c = abc();
    struct Row {
        const char* label;
        VARIANT index;
        const char* expected;
    } rows[] = {
        {"key as added", makeText("K1"), "a"},
        {"key in other case", makeText("K2"), "b"},
        {"position 1", makeLong(1), "a"},
        {"last position", makeLong(3), "c"},
        {"position as a double", makeDouble(2), "b"},
        {"position as a short", makeShort(3), "c"},
    };
    // Each row's index goes through get_Item. The numeric rows show that a long, a double or a
    // short all count as a 1-based position, e.g. makeDouble(2) gives the second item, "b".
    for (Row& r : rows) {
        VARIANT v;
        ASSERT_EQ(c->get_Item(&r.index, &v), S_OK) << r.label;
        EXPECT_EQ(text(v), r.expected) << r.label;
    }
    // Both spellings of "K2" must be found, as must "k1" for the key added as "K1".
    const char* present[] = {"k1", "K2", "k2"};
    for (const char* k : present) {
        VARIANT_BOOL b = VARIANT_FALSE;
        EXPECT_EQ(c->IsInCollection(k, &b), S_OK);
        EXPECT_EQ(b, VARIANT_TRUE) << k;
    }
    // b starts as VARIANT_TRUE, so reading VARIANT_FALSE afterwards proves the call wrote its
    // answer.
    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(c->IsInCollection("c", &b), S_OK); // a value is not a key
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(Records, CollectionTextIndexIsAlwaysAKey) {
    auto c = collection();
    for (int k = 1; k <= 5; ++k) add(c.get(), makeText("item" + std::to_string(k)));
    // The key "5" goes on the sixth item. Text "5" then finds this item by key, while the number 5
    // finds the fifth item, "item5".
    add(c.get(), makeText("keyed"), "5");
    VARIANT byText = makeText("5"), byNumber = makeLong(5), v;
    ASSERT_EQ(c->get_Item(&byText, &v), S_OK);
    EXPECT_EQ(text(v), "keyed");
    ASSERT_EQ(c->get_Item(&byNumber, &v), S_OK);
    EXPECT_EQ(text(v), "item5");
    // Six items exist, yet text "6" is not taken as position 6: it is looked up as a key, misses,
    // and raises 5.
    VARIANT six = makeText("6");
    expectRaised(raised([&] { return c->get_Item(&six, &v); }), 5, kSource);
}

TEST_F(Records, CollectionAddInsertsBeforeOrAfter) {
    struct Row {
        const char* label;
        std::optional<VARIANT> before, after;
        std::vector<std::string> expected;
    } rows[] = {
        {"append", std::nullopt, std::nullopt, {"a", "b", "c", "x"}},
        {"before position 1", makeLong(1), std::nullopt, {"x", "a", "b", "c"}},
        {"before key", makeText("K2"), std::nullopt, {"a", "x", "b", "c"}},
        {"after key", std::nullopt, makeText("k1"), {"a", "x", "b", "c"}},
        {"after last position", std::nullopt, makeLong(3), {"a", "b", "c", "x"}},
        {"missing Before counts as not given", makeMissing(), std::nullopt, {"a", "b", "c", "x"}},
    };
    // Each row starts from a fresh abc(), so one row's insertion cannot shift the next row's
    // expected order.
    for (Row& r : rows) {
        auto c = abc();
        VARIANT x = makeText("x"), key = makeText("new");
        // An absent optional is passed as nullptr. The last row instead passes a missing VARIANT,
        // which must append just as nullptr does.
        ASSERT_EQ(c->Add(&x, &key, r.before ? &*r.before : nullptr, r.after ? &*r.after : nullptr), S_OK) << r.label;
        EXPECT_EQ(texts(c.get()), r.expected) << r.label;
        VARIANT v;
        // Wherever x lands, its key "new" must be registered and lead back to it.
        ASSERT_EQ(c->get_Item(&key, &v), S_OK) << r.label;
        EXPECT_EQ(text(v), "x") << r.label;
    }
}

// The rows give 457 for a key already present in another case. They give 5 for both Before and
// After, or for an absent key. They give 9 for a position outside 1..3.
TEST_F(Records, CollectionErrorsChangeNothing) {
    struct Row {
        const char* label;
        std::function<HRESULT(_CCollection*)> act;
        LONG number;
    } rows[] = {
        {"Add under a key present in other case", [](_CCollection* c) { return add(c, makeText("x"), "K2"); }, 457},
        {"Add with Before and After",
         [](_CCollection* c) {
             VARIANT x = makeText("x"), b = makeLong(1), a = makeLong(2);
             return c->Add(&x, nullptr, &b, &a);
         },
         5},
        {"Add before a missing key",
         [](_CCollection* c) {
             VARIANT x = makeText("x"), b = makeText("nope");
             return c->Add(&x, nullptr, &b, nullptr);
         },
         5},
        {"Add after position 4",
         [](_CCollection* c) {
             VARIANT x = makeText("x"), a = makeLong(4);
             return c->Add(&x, nullptr, nullptr, &a);
         },
         9},
        {"Item with a missing key",
         [](_CCollection* c) {
             VARIANT i = makeText("k3"), v;
             return c->get_Item(&i, &v);
         },
         5},
        {"Item at position 0",
         [](_CCollection* c) {
             VARIANT i = makeLong(0), v;
             return c->get_Item(&i, &v);
         },
         9},
        {"Item at position 4",
         [](_CCollection* c) {
             VARIANT i = makeLong(4), v;
             return c->get_Item(&i, &v);
         },
         9},
        {"Remove with a missing key",
         [](_CCollection* c) {
             VARIANT i = makeText("c");
             return c->Remove(&i);
         },
         5},
        {"Remove at position -1",
         [](_CCollection* c) {
             VARIANT i = makeLong(-1);
             return c->Remove(&i);
         },
         9},
    };
    // A fresh abc() per row. After the raised error the contents must still be exactly a, b, c.
    for (Row& r : rows) {
        SCOPED_TRACE(r.label);
        auto c = abc();
        expectRaised(raised([&] { return r.act(c.get()); }), r.number, kSource);
        EXPECT_EQ(texts(c.get()), (std::vector<std::string>{"a", "b", "c"}));
    }
}

TEST_F(Records, CollectionRemoveByKeyAndPosition) {
    auto c = abc();
    VARIANT key = makeText("K2"), first = makeLong(1);
    // Removing by "K2" also drops the key, so "k2" can be added again and IsInCollection reports
    // it absent meanwhile.
    ASSERT_EQ(c->Remove(&key), S_OK);
    EXPECT_EQ(texts(c.get()), (std::vector<std::string>{"a", "c"}));
    VARIANT_BOOL b = VARIANT_TRUE;
    c->IsInCollection("k2", &b);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(add(c.get(), makeText("again"), "k2"), S_OK); // the key is free again
    // Position 1 is "a" here. That leaves "c" followed by "again", which was appended at the end.
    ASSERT_EQ(c->Remove(&first), S_OK);
    EXPECT_EQ(texts(c.get()), (std::vector<std::string>{"c", "again"}));
}

// Short lists are searched in place and long ones through an index: keys
// must be found the same way as a list grows past that point, shrinks below
// it and has items put before others and taken out, in any case spelling.
TEST_F(Records, CollectionKeysHoldAsTheListGrowsAndShrinks) {
    // The fixed seed makes the run repeatable, so a failing step number reproduces.
    std::mt19937 random(7);
    auto c = collection();
    std::vector<std::pair<std::string, std::string>> model; // (key, value) in order
    int made = 0;
    for (int step = 0; step < 600; ++step) {
        // Steps 0-99 grow, 100-199 shrink, and so on. Growing phases add with probability 3/4,
        // shrinking phases with 1/4. Below three items the list always grows, so the later
        // random()%model.size() never divides by zero.
        const bool growing = (step / 100) % 2 == 0; // phases of 100 steps
        const bool grow = model.size() < 3 || (growing ? random() % 4 != 0 : random() % 4 == 0);
        if (grow) {
            // Every third item is keyed by its own text, as a list of names is.
            const std::string key = "Key" + std::to_string(made);
            // When made is a multiple of 3 the value equals the key, e.g. made 3 gives
            // "Key3"/"Key3". Otherwise made 4 gives "Key4"/"v4".
            const std::string value = made % 3 == 0 ? key : "v" + std::to_string(made);
            ++made;
            VARIANT item = makeText(value), k = makeText(key);
            // Before names the target by its key in upper case, e.g. "KEY12", so the insertion
            // itself depends on case-blind look-up.
            if (!model.empty() && random() % 2) { // before a random item, named by its key in upper case
                const std::size_t at = random() % model.size();
                std::string upper = model[at].first;
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                VARIANT before = makeText(upper);
                ASSERT_EQ(c->Add(&item, &k, &before, nullptr), S_OK);
                // Inserting at the same index `at` mirrors Add placing x just before that item.
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {key, value});
            } else {
                ASSERT_EQ(c->Add(&item, &k, nullptr, nullptr), S_OK);
                model.emplace_back(key, value);
            }
        } else {
            const std::size_t at = random() % model.size();
            // Removal is by key or by the 1-based position at+1, chosen at random.
            VARIANT index = random() % 2 ? makeText(model[at].first) : makeLong(static_cast<LONG>(at + 1));
            ASSERT_EQ(c->Remove(&index), S_OK);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        std::vector<std::string> values;
        for (const auto& [key, value] : model) {
            // The key's "Key" prefix is swapped for "key", e.g. "Key12" is looked up as "key12".
            VARIANT lower = makeText("key" + key.substr(3)), v;
            ASSERT_EQ(c->get_Item(&lower, &v), S_OK) << "step " << step << ", " << key;
            ASSERT_EQ(text(v), value) << "step " << step;
            values.push_back(value);
        }
        ASSERT_EQ(texts(c.get()), values) << "step " << step;
        // Adding "dup" under the first key must raise 457. When the model is empty, "free" is
        // added instead and removed at once, so the collection stays in step with the model.
        ASSERT_EQ(add(c.get(), makeText("dup"), model.empty() ? "free" : model.front().first), model.empty() ? S_OK : hresultFromNumber(457))
            << "step " << step;
        if (model.empty()) {
            VARIANT free = makeText("free");
            ASSERT_EQ(c->Remove(&free), S_OK);
        }
    }
}

// A registry key's 100,000 subkey names come as a list keyed by the names
// themselves: each name is held once, not as the item and again as its key.
// Found by any case, also when only the case differs from the text.
TEST_F(Records, ANameKeyedByItselfIsHeldOnce) {
    // 16384 is 2^14.
    constexpr std::size_t kNames = 16384; // the list's room, grown by doubling, is just filled
    std::vector<std::string> names;
    // Each name has the same 25-character prefix, 12 digits from 100000000000+n and a closing
    // brace, so all are distinct and 38 characters long.
    for (std::size_t n = 0; n < kNames; ++n) names.push_back("{5C0C0A11-0000-4000-8000-" + std::to_string(100000000000 + n) + "}");
    // Small blocks and mapped large ones (the list's array, its index).
    const auto heap = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
    const std::size_t before = heap();
    auto c = collection();
    for (const std::string& name : names) ASSERT_EQ(add(c.get(), makeText(name), name), S_OK);
    // Integer division over all names gives the average growth per name.
    const std::size_t perName = (heap() - before) / kNames;
    // The item (88 bytes), its text (a block of 48) and its index slots: no second block for the key.
    EXPECT_LE(perName, 170u);
    // Item text "Abc" and key "ABC" differ only in case.
    ASSERT_EQ(add(c.get(), makeText("Abc"), "ABC"), S_OK);
    // Each key is looked up in lower case. The item read back is the stored text, so "abc" must
    // yield "Abc", not the key's spelling.
    for (const std::string& key : {names.front(), names.back(), std::string("abc")}) {
        std::string lower = key;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        VARIANT index = makeText(lower), v;
        ASSERT_EQ(c->get_Item(&index, &v), S_OK) << key;
        EXPECT_EQ(text(v), key == "abc" ? "Abc" : key);
    }
    // names[7] is already a key, so a second Add under it raises 457.
    EXPECT_EQ(add(c.get(), makeText("other"), names[7]), hresultFromNumber(457));
}

TEST_F(Records, CollectionHoldsObjectsByReferenceAndClearReleasesThem) {
    auto c = collection();
    auto inner = collection();
    // The reference count is taken before adding, so the single reference the collection holds can
    // be measured.
    const ULONG before = refs(inner.get());
    ASSERT_EQ(add(c.get(), makeObject(inner.get()), "obj"), S_OK);
    EXPECT_EQ(refs(inner.get()), before + 1);
    VARIANT key = makeText("OBJ"), v;
    ASSERT_EQ(c->get_Item(&key, &v), S_OK);
    ASSERT_EQ(v.vt, VT_DISPATCH);
    EXPECT_EQ(v.pdispVal, static_cast<IDispatch*>(inner.get())); // the same object, not a copy
    // Releases the reference get_Item put in v; without it the count checked after Clear would be
    // one too high.
    VariantClear(&v);

    ASSERT_EQ(c->Clear(), S_OK);
    EXPECT_EQ(count(c.get()), 0);
    // Back to the starting count: Clear released the one reference the collection held.
    EXPECT_EQ(refs(inner.get()), before);
    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(c->IsInCollection("obj", &b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(Records, CollectionLateBoundDefaultMemberAndForEach) {
    auto c = abc();
    // DISPID_VALUE as a property get with "k2" returns "b", the same as Item("k2").
    VARIANT v = invokeById(c.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {makeText("k2")});
    EXPECT_EQ(text(v), "b");
    EXPECT_EQ(callMethod(c.get(), "IsInCollection", {makeText("K1")}).boolVal, VARIANT_TRUE);
    // The third argument is Before = 1, so "first" goes to the front, keyed "f".
    callMethod(c.get(), "Add", {makeText("first"), makeText("f"), makeLong(1)});
    std::vector<std::string> seen;
    forEach(c.get(), [&](const VARIANT& item) { seen.push_back(text(item)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "a", "b", "c"}));
    // Position 9 is past the four items. The late-bound call throws ComError carrying number 9 and
    // the same source.
    try {
        getProperty(c.get(), "Item", {makeLong(9)});
        ADD_FAILURE() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 9);
        EXPECT_EQ(e.source(), kSource);
    }
}

TEST_F(Records, EmptyCollectionAnswersWithoutRaising) {
    auto c = collection();
    VARIANT_BOOL b = VARIANT_TRUE;
    // An empty collection answers false without raising, and for-each visits nothing.
    EXPECT_EQ(c->IsInCollection("anything", &b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(count(c.get()), 0);
    int seen = 0;
    forEach(c.get(), [&](const VARIANT&) { ++seen; });
    EXPECT_EQ(seen, 0);
}

} // namespace
} // namespace recordstest
