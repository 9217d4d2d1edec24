/*
 * Tests for the MXML lookup helpers on parsed documents: finding a child element by name, reading
 * an attribute value, and finding a child by name plus an exact attribute value. Each test parses
 * inline XML with load, then checks which node or value comes back, including the null or empty
 * result for misses.
 */
#include "app/core/mxml.h"

#include <gtest/gtest.h>

using namespace sorlix::MXML;
using winsys::xml::Document;
using winsys::xml::Node;

namespace {

Document load(const char* text) {
    Document doc;
    // A parse failure is reported with the parser's reason, but the document is still returned, so
    // later checks fail on their own.
    EXPECT_TRUE(doc.loadXML(text)) << doc.parseError().reason;
    return doc;
}

TEST(MXML, FindChildNodeByNameMatchesBaseNamesInAnyCase) {
    const Document doc = load("<r xmlns:rdf='urn:r'><!--description--><?description x?>description"
                              "<x>1</x><rdf:Description>2</rdf:Description><description>3</description>"
                              "<Änderung>4</Änderung><K>5</K></r>");
    const winsys::xml::NodeList children = doc.documentElement().childNodes();
    // Comments, processing instructions and the text node spelled "description" must never match;
    // "DESCRIPTION" yields "2", so the first match in document order wins.
    struct Case {
        const char* name;
        const char* text; // nullptr: no node
    } cases[] = {{"Description", "2"}, {"DESCRIPTION", "2"}, {"x", "1"}, {"rdf:Description", nullptr},
                 {"#comment", nullptr}, {"äNDERUNG", "4"}, {"anderung", nullptr}, {"k", nullptr},
                 {"K", "5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Node n = FindChildNodeByName(children, c.name);
        // ASSERT ends the test on a mismatch, so text() is never read from a null node.
        ASSERT_EQ(static_cast<bool>(n), c.text != nullptr);
        if (n) {
            EXPECT_EQ(n.text(), c.text);
        }
    }
    EXPECT_FALSE(FindChildNodeByName(winsys::xml::NodeList(), "x"));
}

TEST(MXML, GetAttributeValueComparesFullNamesLowerCased) {
    const Document doc = load("<a href='first' HREF='second' xml:lang='en' xmlns:em='urn:em' em:id='i'/>");
    const Node a = doc.documentElement();
    // Both attributes lower-case to "href"; the first one in document order is returned.
    EXPECT_EQ(GetAttributeValue(a, "HREF"), "first");
    EXPECT_EQ(GetAttributeValue(a, "XML:Lang"), "en");
    // Only full names are compared, so "lang" does not reach xml:lang and "id" does not reach
    // em:id.
    EXPECT_EQ(GetAttributeValue(a, "lang"), "");
    EXPECT_EQ(GetAttributeValue(a, "xmlns:em"), "urn:em");
    EXPECT_EQ(GetAttributeValue(a, "id"), "");
    EXPECT_EQ(GetAttributeValue(a, "missing"), "");
}

TEST(MXML, FindChildNodeByAttributeMatchesValueExactlyAndNameAsGiven) {
    const Document doc = load("<w><description xml:lang='EN'>upper</description>"
                              "<description XML:LANG='de' xml:lang='en-US'>region</description>"
                              "<Description lang='en' XML:Lang='de' xml:lang='en'>english</Description>"
                              "<description xml:lang='en'>later</description></w>");
    const winsys::xml::NodeList children = doc.documentElement().childNodes();
    // The first two elements fail on the value ("EN", "en-US"). The third matches on exact
    // "xml:lang", despite its earlier XML:Lang='de', and stops the search before "later".
    const Node en = FindChildNodeByAttribute(children, "DESCRIPTION", "xml:lang", "en");
    ASSERT_TRUE(en);
    EXPECT_EQ(en.text(), "english");
    EXPECT_FALSE(FindChildNodeByAttribute(children, "description", "XML:LANG", "en"));
    EXPECT_FALSE(FindChildNodeByAttribute(children, "description", "xml:lang", "fr"));
    EXPECT_FALSE(FindChildNodeByAttribute(winsys::xml::NodeList(), "description", "xml:lang", "en"));
}

} // namespace
