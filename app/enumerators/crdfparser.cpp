/*
 * Reads an install manifest into CRDFParser's seven text fields. Parse reads the file through
 * Enum::ReadInputFile, loads it as XML, finds the first RDF element and then its first
 * Description, and copies the text of each named child found there. Each call starts with cleared
 * fields and a cleared missing flag, so nothing from an earlier call remains. A failure states its
 * cause in ErrorText, and a missing file also sets the flag that FileMissing returns.
 */
#include "app/enumerators/crdfparser.h"

#include <exception>

#include "app/core/comcalls.h"
#include "app/core/mxml.h"
#include "app/enumerators/enumcalls.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace sorlix {

namespace {
// MissingFile builds its HRESULT from this same number through hresultFromNumber, so a missing
// file can be told apart from any other read error.
constexpr win::LONG kFileNotFound = 53; // as Enum::ReadInputFile reports a missing file
}

void CRDFParser::clear() {
    for (std::string* field : {&Creator, &Contributor, &Description, &HomepageURL, &Name, &id, &UpdateinfoURL})
        field->clear();
}

std::string CRDFParser::MissingFileText(std::string_view fileName) {
    return "The folder has no " + std::string(fileName) + ".";
}

bool CRDFParser::Parse(const std::string& RDFFilename, std::string& ErrorText) {
    ErrorText.clear();
    // The fields are cleared before any step, so every early return below leaves them empty.
    clear();
    missing_ = false;
    try {
        winsys::xml::Document doc;
        try {
            doc.loadBytes(Enum::ReadInputFile(RDFFilename));
        } catch (const winsys::com::ComError& e) {
            // A file over the bound is named as such, and a missing one as
            // missing (an empty extension folder is no broken manifest);
            // one that cannot be read is no XML.
            if (e.hresult() == win::HRESULT_FROM_WIN32(win::ERROR_FILE_TOO_LARGE)) ErrorText = e.description();
            else if (e.hresult() == winsys::com::hresultFromNumber(kFileNotFound)) {
                // Only the last path component is named: "C:\ext\install.rdf" gives "The folder
                // has no install.rdf.". With no backslash, rfind gives npos and npos + 1 wraps to
                // 0, so the whole name is used.
                ErrorText = MissingFileText(std::string_view(RDFFilename).substr(RDFFilename.rfind('\\') + 1));
                missing_ = true;
            } else ErrorText = "Invalid XML";
            return false;
        }
        // A document with no last child loaded nothing and is reported as unparsable.
        if (!doc.lastChild()) {
            ErrorText = "Invalid XML";
            return false;
        }
        const winsys::xml::Node rdf = MXML::FindChildNodeByName(doc.childNodes(), "RDF");
        if (!rdf) {
            ErrorText = "RDF tag not found";
            return false;
        }
        const winsys::xml::Node description = MXML::FindChildNodeByName(rdf.childNodes(), "Description");
        if (!description) {
            ErrorText = "Description tag not found";
            return false;
        }
        const winsys::xml::NodeList children = description.childNodes();
        // Each pair links a field to its element name; a field whose element is absent keeps the
        // empty value from clear().
        const std::pair<std::string*, const char*> fields[] = {
            {&Creator, "creator"}, {&Contributor, "contributor"}, {&Description, "description"},
            {&HomepageURL, "homepageURL"}, {&Name, "name"}, {&id, "id"}, {&UpdateinfoURL, "updateInfoURL"},
        };
        for (const auto& [field, element] : fields)
            if (const winsys::xml::Node n = MXML::FindChildNodeByName(children, element)) *field = n.text();
        return true;
    } catch (const std::exception& e) {
        // The exception may strike with some fields already filled, so they are emptied again;
        // ErrorText stays empty on this path.
        clear();
        LogError(e, "CRDFParser.Parse");
        return false;
    }
}

} // namespace sorlix
