// Browser data written by a stranger, through the real extension
// enumerators of Chrome, Firefox, Safari and Opera on one test machine
// (and, for empty folders, through a whole collection): an
// element of 100,000 attributes, a property list of 100,000 keys, 2,000
// extension folders, manifests just over and at the read bound, a sparse
// 4 GB install manifest, line comments holding "/*", folders where files
// are expected, empty folders where extensions are expected, manifests in
// UTF-16 and UTF-32 and packages with two entries of one name. Each gives its
// stated result and log lines, and the machine's other add-ons are all
// still listed.

#include "tests/app/enumerators/ie_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/core/minfocollector.h"
#include "app/core/msgbox.h"
#include "app/enumerators/cchromeextenumerator.h"
#include "app/enumerators/cmozillaextenum.h"
#include "app/enumerators/coperaextenum.h"
#include "app/enumerators/csafariextenum.h"
#include "app/enumerators/enumcalls.h"
#include "tests/support/zip_writer.h"

using namespace ietest;

namespace {

namespace fs = std::filesystem;

// Windows paths of the four enumerators' extension folders on the test machine. Files go under
// them through prefix.writeFile, and prefix.host turns such a path into the host path that
// std::filesystem calls need.
const std::string kChrome = "C:\\users\\tester\\AppData\\Local\\Google\\Chrome\\User Data\\Default\\Extensions";
const std::string kFirefox = "C:\\users\\tester\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\t.default\\extensions";
const std::string kSafari = "C:\\users\\tester\\AppData\\Local\\Apple Computer\\Safari\\Extensions";
const std::string kOpera = "C:\\users\\tester\\AppData\\Local\\Opera\\Opera\\widgets";

// A minimal install manifest. `extra` is spliced into the Description right after em:name, which
// is how a row adds an element such as the creator with 100,000 attributes.
std::string installRdf(const std::string& name, const std::string& extra = {}) {
    return "<?xml version=\"1.0\"?>\n<RDF xmlns=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:em=\"http://www.mozilla.org/2004/em-rdf#\">\n<Description about=\"urn:mozilla:install-manifest\">"
           "<em:name>" + name + "</em:name>" + extra + "</Description>\n</RDF>\n";
}

// A minimal property list whose dict holds the display-name key first. `extra` follows it inside
// the same dict, so it must be key and value pairs.
std::string infoPlist(const std::string& name, const std::string& extra = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleDisplayName</key><string>" + name + "</string>\n" + extra + "</dict>\n</plist>\n";
}

// The widget configuration that the .oex packages below hold as config.xml.
std::string widgetConfig(const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<widget xmlns=\"http://www.w3.org/ns/widgets\"><name>" + name +
           "</name></widget>\n";
}

// The name is pasted into the JSON unescaped, so callers pass plain text. For example, "Good
// Chrome" gives {"name": "Good Chrome", "version": "1"}.
std::string chromeManifest(const std::string& name) { return "{\"name\": \"" + name + "\", \"version\": \"1\"}"; }

// A package whose two top entries are both named `name`: written under two
// names of one length, the second then renamed in the file's bytes (libzip
// writes no such package itself).
void writeTwinPackage(const fs::path& file, const std::string& name, const std::string& first,
                      const std::string& second) {
    // The twin differs from `name` only in its last character and has the same length, so putting
    // `name` back into the bytes shifts no offset or length field. For example, "install.rdf"
    // becomes "install.rd#", and a name already ending in '#' gets '%', so the two names never
    // match.
    std::string twin = name;
    twin.back() = twin.back() == '#' ? '%' : '#';
    testsupport::writeZip(file, {testsupport::ZipEntry(name, first).asStored(),
                                 testsupport::ZipEntry(twin, second).asStored()});
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // Every occurrence is replaced, since a zip names each entry both in its local header and in
    // the central directory. `at` steps past each replacement. Neither manifest text holds the
    // twin name, so only the names in the headers change.
    for (std::size_t at = 0; (at = bytes.find(twin, at)) != std::string::npos; at += twin.size())
        bytes.replace(at, twin.size(), name);
    // The read stream was closed before this truncating write, which rewrites the package with the
    // patched names.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Joins log lines as "source: description", one per line, for failure messages.
std::string logText(const std::vector<testsupport::LogLine>& lines) {
    std::string t;
    for (const auto& l : lines) t += l.source + ": " + l.description + "\n";
    return t;
}

// A test machine holding one readable extension for each of the four enumerators, so every row can
// check that its input leaves the others listed. The hook records every message-box prompt in
// `boxes`, and the table test expects none.
struct HostileMachine : Machine {
    HostileMachine() {
        sorlix::SetMsgBoxHook([this](const std::string& prompt) { boxes.push_back(prompt); });
        chrome("good", chromeManifest("Good Chrome"));
        prefix.writeFile(kFirefox + "\\good@example.org\\install.rdf", installRdf("Good Firefox"));
        prefix.writeFile(kSafari + "\\Good.safariextension\\Info.plist", infoPlist("Good Safari"));
        fs::create_directories(prefix.host(kOpera));
        testsupport::writeZip(prefix.host(kOpera + "\\good.oex"), {{"config.xml", widgetConfig("Good Opera")}});
    }
    // The hook's lambda captures this, so the hook is removed before the machine goes away.
    ~HostileMachine() { sorlix::SetMsgBoxHook(nullptr); }

    // Version folder "1.0_0" of extension `id`; answers the id's folder.
    std::string chrome(const std::string& id, const std::string& manifest) const {
        // Every extension gets the same version folder "1.0_0", so removing the returned id folder
        // also removes the manifest.
        prefix.writeFile(kChrome + "\\" + id + "\\1.0_0\\manifest.json", manifest);
        return kChrome + "\\" + id;
    }

    // "<browser>: <name>" of every extension the four enumerators list.
    Lines listed() {
        Lines names;
        auto collect = [&](const char* browser, const ComPtr<_CNodes>& result) {
            // ASSERT_TRUE returns only from this lambda, so one failing enumerator still lets the
            // other three be collected.
            ASSERT_TRUE(result) << browser << " failed";
            // Each node contributes its originalName behind its browser's prefix, as in "Opera:
            // Good Opera".
            for (const auto& n : nodesOf(result.get())) names.push_back(browser + (": " + param(n.get(), "originalName")));
        };
        collect("Chrome", sorlix::CChromeExtEnumerator().EnumChromeExtensions());
        collect("Firefox", sorlix::CFFextEnumerator().EnumFirefoxExtensions());
        collect("Safari", sorlix::CSafariExtEnum().EnumSafariExtensions());
        collect("Opera", sorlix::COperaExtEnum().EnumOperaExtensions(false));
        // Sorted so the comparison does not depend on enumeration order. kGood is written in this
        // sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> boxes;
};

// One hostile input of the table test. The rows run in turn on the same machine.
struct Row {
    const char* label;
    // Lays the input out; answers the Windows paths that take it away again.
    std::function<Lines(HostileMachine&)> lay;
    Lines listed;                 // listed besides the machine's own four
    // Each part is searched for in the source and description joined by a space, so one part may
    // match the source and another the text. An empty vector means the row must log nothing.
    std::vector<Lines> logLines;  // one entry per log line: texts it holds
};

// This list must stay in sorted order, because listed() sorts before it is compared with this
// list.
const Lines kGood = {"Chrome: Good Chrome", "Firefox: Good Firefox", "Opera: Good Opera", "Safari: Good Safari"};

TEST(HostileInputs, EachCostsAtMostItsOwnExtension) {
    HostileMachine m;
    // These paths are quoted by the expected log lines, so they are named once before the table
    // and both laid and expected through these names.
    const std::string bigManifest = kChrome + "\\big\\1.0_0\\manifest.json";
    const std::string hugeRdf = kFirefox + "\\huge@example.org\\install.rdf";
    const std::string plistFolder = kSafari + "\\Odd.safariextension\\Info.plist";
    const std::string manifestFolder = kChrome + "\\odd\\1.0_0\\manifest.json";

    std::string attributes;
    // The attribute names a0 to a99999 are distinct, since an XML element may not repeat an
    // attribute. The row expects the manifest to be read in full, with no log line.
    for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
    std::string keys;
    // Each key is paired with an empty string element, which keeps the dict in key and value
    // pairs.
    for (int i = 0; i < 100000; ++i) keys += "<key>k" + std::to_string(i) + "</key><string/>\n";
    Lines many;
    // The names the 2,000-folder row expects, from "Firefox: Many 0" up to "Firefox: Many 1999".
    for (int i = 0; i < 2000; ++i) many.push_back("Firefox: Many " + std::to_string(i));
    // A manifest padded with blanks to `size` bytes.
    auto padded = [](const std::string& name, std::size_t size) {
        std::string text = chromeManifest(name);
        // Trailing blanks change only the size of the JSON. `size` must be at least the text's
        // length, or the subtraction wraps around.
        return text + std::string(size - text.size(), ' ');
    };

    // An ASCII manifest in UTF-16 or UTF-32 of either byte order, its
    // byte-order mark first.
    auto encoded = [](const std::string& name, std::size_t unit, bool bigEndian) {
        std::string out;
        auto put = [&](char32_t c) {
            for (std::size_t b = 0; b < unit; ++b) {
                // Byte b of a code unit takes bits 8*b upward for little endian and the reverse
                // order for big endian. For example, the mark 0xFEFF gives FF FE with unit 2
                // little endian, FE FF with unit 2 big endian, FF FE 00 00 with unit 4 little
                // endian and 00 00 FE FF with unit 4 big endian.
                const std::size_t shift = 8 * (bigEndian ? unit - 1 - b : b);
                out += static_cast<char>((c >> shift) & 0xFF);
            }
        };
        put(0xFEFF);
        // Each ASCII byte widens to one code unit. The cast to unsigned char keeps a high byte
        // from sign-extending into the char32_t.
        for (const char c : chromeManifest(name)) put(static_cast<unsigned char>(c));
        return out;
    };

    // The rows run in this order on one machine. Each row removes what it laid before the next row
    // begins, so their inputs never meet.
    const Row rows[] = {
        {"an element of 100,000 attributes",
         [&](HostileMachine& h) {
             h.prefix.writeFile(kFirefox + "\\attrs@example.org\\install.rdf",
                                installRdf("Attributes", "<em:creator" + attributes + ">Maker</em:creator>"));
             return Lines{kFirefox + "\\attrs@example.org"};
         },
         {"Firefox: Attributes"}, {}},
        {"a property list of 100,000 keys",
         [&](HostileMachine& h) {
             h.prefix.writeFile(kSafari + "\\Keys.safariextension\\Info.plist", infoPlist("Keys", keys));
             return Lines{kSafari + "\\Keys.safariextension"};
         },
         {"Safari: Keys"}, {}},
        {"2,000 extension folders",
         [&](HostileMachine& h) {
             Lines paths;
             for (int i = 0; i < 2000; ++i) {
                 const std::string folder = kFirefox + "\\many" + std::to_string(i) + "@example.org";
                 h.prefix.writeFile(folder + "\\install.rdf", installRdf("Many " + std::to_string(i)));
                 paths.push_back(folder);
             }
             return paths;
         },
         many, {}},
        {"a manifest of 8 MiB and 1 byte",
         [&](HostileMachine& h) {
             // One byte over kMaxInputFileBytes: the extension is not listed, and one line names
             // the file as larger than 8 MiB. The next row shows that a file of exactly the bound
             // is still read.
             return Lines{h.chrome("big", padded("Big", sorlix::Enum::kMaxInputFileBytes + 1))};
         },
         {},
         {{"CChromeExtEnumerator.ProcessManifestJson", "'" + bigManifest + "' is larger than 8 MiB"}}},
        {"a manifest of exactly 8 MiB",
         [&](HostileMachine& h) { return Lines{h.chrome("edge", padded("Edge", sorlix::Enum::kMaxInputFileBytes))}; },
         {"Chrome: Edge"}, {}},
        {"a sparse 4 GB install manifest",
         [&](HostileMachine& h) {
             h.prefix.writeFile(hugeRdf, installRdf("Huge"));
             // std::uintmax_t{4} << 30 is 4 GiB. The row expects nothing listed and one line
             // naming both the extension folder and the size limit.
             fs::resize_file(h.prefix.host(hugeRdf), std::uintmax_t{4} << 30);
             return Lines{kFirefox + "\\huge@example.org"};
         },
         {},
         {{"CFFextEnumerator.EnumFirefoxExtensions", "Cannot enumerate extension: '" + kFirefox + "\\huge@example.org'",
           "'" + hugeRdf + "' is larger than 8 MiB"}}},
        {"a line comment holding \"/*\" before the manifest",
         [&](HostileMachine& h) { return Lines{h.chrome("lead", "// files: src/*.js\n" + chromeManifest("Lead"))}; },
         {"Chrome: Lead"}, {}},
        {"a line comment holding \"/*\" before the closing brace",
         [&](HostileMachine& h) { return Lines{h.chrome("tail", "{\"name\": \"Tail\" // x/*y\r\n}")}; },
         {"Chrome: Tail"}, {}},
        {"a folder named Info.plist",
         [&](HostileMachine& h) {
             // A directory stands where Info.plist is expected. The row expects nothing listed and
             // one line quoting that path.
             h.prefix.makeDir(plistFolder);
             return Lines{kSafari + "\\Odd.safariextension"};
         },
         {},
         {{"CSafariExtEnum.EnumSafariExtensions", "'" + plistFolder + "'"}}},
        {"a folder named manifest.json",
         [&](HostileMachine& h) {
             // Likewise, a directory where manifest.json is expected costs one line quoting that
             // path.
             h.prefix.makeDir(manifestFolder);
             return Lines{kChrome + "\\odd"};
         },
         {},
         {{"CChromeExtEnumerator.ProcessManifestJson", "'" + manifestFolder + "'"}}},
        {"an empty Firefox extension folder",
         [&](HostileMachine& h) {
             // An extension folder without files: nothing is listed, and one line says the folder
             // has no install.rdf.
             h.prefix.makeDir(kFirefox + "\\empty@example.org");
             return Lines{kFirefox + "\\empty@example.org"};
         },
         {},
         {{"Cannot enumerate extension: '" + kFirefox + "\\empty@example.org'. The folder has no install.rdf."}}},
        {"an empty Firefox profile",
         [&](HostileMachine& h) {
             // "...\Profiles\t.default\extensions" cut at "\t.default" gives "...\Profiles", and
             // "\empty.default" is added, so the new profile sits beside t.default. An empty
             // profile logs nothing.
             const std::string profile = kFirefox.substr(0, kFirefox.rfind("\\t.default")) + "\\empty.default";
             h.prefix.makeDir(profile);
             return Lines{profile};
         },
         {}, {}},
        {"an empty Chrome version folder",
         [&](HostileMachine& h) {
             // A version folder without manifest.json costs one line quoting the manifest path the
             // folder would hold.
             h.prefix.makeDir(kChrome + "\\empty\\1.0_0");
             return Lines{kChrome + "\\empty"};
         },
         {},
         {{"CChromeExtEnumerator.ProcessManifestJson", "'" + kChrome + "\\empty\\1.0_0\\manifest.json'"}}},
        {"a manifest in UTF-16LE", [&](HostileMachine& h) { return Lines{h.chrome("u16le", encoded("Wide", 2, false))}; },
         {}, {{"CChromeExtEnumerator.ProcessManifestJson", "'" + kChrome + "\\u16le\\1.0_0\\manifest.json'", "UTF-16LE"}}},
        {"a manifest in UTF-16BE", [&](HostileMachine& h) { return Lines{h.chrome("u16be", encoded("Wide", 2, true))}; },
         {}, {{"CChromeExtEnumerator.ProcessManifestJson", "'" + kChrome + "\\u16be\\1.0_0\\manifest.json'", "UTF-16BE"}}},
        {"a manifest in UTF-32LE", [&](HostileMachine& h) { return Lines{h.chrome("u32le", encoded("Wide", 4, false))}; },
         {}, {{"CChromeExtEnumerator.ProcessManifestJson", "'" + kChrome + "\\u32le\\1.0_0\\manifest.json'", "UTF-32LE"}}},
        {"a manifest in UTF-32BE", [&](HostileMachine& h) { return Lines{h.chrome("u32be", encoded("Wide", 4, true))}; },
         {}, {{"CChromeExtEnumerator.ProcessManifestJson", "'" + kChrome + "\\u32be\\1.0_0\\manifest.json'", "UTF-32BE"}}},
        {"a folder named install.rdf",
         [&](HostileMachine& h) {
             // A directory named install.rdf is reported as invalid XML, not as a missing
             // manifest.
             h.prefix.makeDir(kFirefox + "\\odd@example.org\\install.rdf");
             return Lines{kFirefox + "\\odd@example.org"};
         },
         {},
         {{"Cannot enumerate extension: '" + kFirefox + "\\odd@example.org'. Invalid XML"}}},
        {"an extension package with two install manifests at its top",
         [&](HostileMachine& h) {
             // Of two top-level install.rdf entries, the row expects the first one's name to be
             // listed, with no log line.
             writeTwinPackage(h.prefix.host(kFirefox + "\\twin.xpi"), "install.rdf", installRdf("First"),
                              installRdf("Second"));
             return Lines{kFirefox + "\\twin.xpi"};
         },
         {"Firefox: First"}, {}},
        {"an Opera package with two configurations at its top",
         [&](HostileMachine& h) {
             // The same holds for two config.xml entries in an .oex package: "First" is listed.
             writeTwinPackage(h.prefix.host(kOpera + "\\twin.oex"), "config.xml", widgetConfig("First"),
                              widgetConfig("Second"));
             return Lines{kOpera + "\\twin.oex"};
         },
         {"Opera: First"}, {}},
    };

    // The baseline before any row: only the machine's four extensions and an empty log, so any
    // later difference comes from a row.
    EXPECT_EQ(m.listed(), kGood);
    EXPECT_TRUE(m.log().empty()) << logText(m.log());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Cleared for each row, so the count check sees only this row's lines.
        m.program.log->lines.clear();
        // The returned Windows paths are kept for the cleanup at the row's end.
        const Lines laid = row.lay(m);

        Lines expected = kGood;
        expected.insert(expected.end(), row.listed.begin(), row.listed.end());
        // Sorted like listed(), so a row's extra names may be written in any order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(m.listed(), expected);

        // This ASSERT sits in the test body, so a count mismatch ends the whole test, not just
        // this row. The log text is printed on failure.
        ASSERT_EQ(m.log().size(), row.logLines.size()) << logText(m.log());
        for (std::size_t i = 0; i < row.logLines.size(); ++i) {
            // Source and description are joined by a space, so an expected part may match either
            // one.
            const std::string line = m.log()[i].source + " " + m.log()[i].description;
            for (const std::string& part : row.logLines[i]) EXPECT_NE(line.find(part), std::string::npos) << line;
        }
        // No input may raise a message box.
        EXPECT_TRUE(m.boxes.empty());
        // remove_all through the host path clears folders, packages and the 4 GiB file alike.
        for (const std::string& path : laid) fs::remove_all(m.prefix.host(path));
    }
}

// An empty Firefox profile, an empty extension folder of a profile and an
// empty version folder of a Chrome extension are each opened once in a
// whole collection, although four Mozilla types or two Chrome types go over
// them, and cost at most the one log line that names what is missing.
TEST(HostileInputs, AnEmptyFolderIsListedOnceInACollection) {
    HostileMachine m;
    // The same derivation as in the table: the Profiles folder plus "\empty.default".
    const std::string profile = kFirefox.substr(0, kFirefox.rfind("\\t.default")) + "\\empty.default";
    // Each row's folder is made empty. `logLines` holds the exact "source: description" lines
    // expected after the machine's own lines.
    struct Row {
        const char* label;
        std::string folder;
        Lines logLines; // source and text
    };
    const Row rows[] = {
        {"an empty Firefox profile", profile, {}},
        {"an empty Firefox extension folder", kFirefox + "\\empty@example.org",
         {"CFFextEnumerator.EnumFirefoxExtensions: Cannot enumerate extension: '" + kFirefox +
          "\\empty@example.org'. The folder has no install.rdf."}},
        {"an empty Chrome version folder", kChrome + "\\empty\\1.0_0",
         {"CChromeExtEnumerator.ProcessManifestJson: File not found: '" + kChrome + "\\empty\\1.0_0\\manifest.json'"}},
    };
    // Reads the log and clears it, so each call answers only the lines logged since the previous
    // call.
    const auto logLines = [&] {
        Lines lines;
        for (const auto& l : m.log()) lines.push_back(l.source + ": " + l.description);
        m.program.log->lines.clear();
        return lines;
    };
    // A first collection without any hostile folder gives the lines the machine always yields.
    // Each row's expectation starts from these lines.
    sorlix::MInfoCollector::CollectAllAddonInfo();
    const Lines machineLines = logLines(); // the test machine has no Internet Explorer keys
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m.prefix.makeDir(row.folder);
        // Non-blocking, so the read loop below ends once the queue is drained instead of waiting
        // for more events.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Closings too: inotify merges repeats of one event that follow each other.
        ASSERT_GE(::inotify_add_watch(watch, m.prefix.host(row.folder).c_str(), IN_OPEN | IN_CLOSE), 0);
        // The watch exists only for this collection, so the count covers this run alone.
        sorlix::MInfoCollector::CollectAllAddonInfo();
        int openings = 0;
        // Aligned for inotify_event, since the events are read in place through a cast.
        alignas(inotify_event) char events[4096];
        // Each read returns whole events. With IN_NONBLOCK, read returns -1 once no event is left,
        // which ends the loop.
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                openings += (event->mask & IN_OPEN) != 0;
                // Each record is the fixed header followed by len bytes of name, so their sum is
                // the step to the next record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        ::close(watch);
        // The folder must be opened exactly once in the whole collection, however many add-on
        // types pass over it.
        EXPECT_EQ(openings, 1);
        Lines expected = machineLines;
        expected.insert(expected.end(), row.logLines.begin(), row.logLines.end());
        // Expected: the machine's own lines followed by at most this row's one line.
        EXPECT_EQ(logLines(), expected);
        // Removed so the next row's collection meets only that row's own empty folder.
        fs::remove_all(m.prefix.host(row.folder));
    }
}

} // namespace
