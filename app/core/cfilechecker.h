#pragma once
// CFileChecker: the full long path of a file given by a short, relative or
// environment-variable name, searched the way Windows searches for it and
// cached for the life of the object; and the file named in a registry
// command line.

#include <string>
#include <unordered_map>

#include "platform/core/text.h"

namespace sorlix {

class CFileChecker {
public:
    // The long-name conversion is used on the NT family except NT 4 (the
    // start-up flags).
    CFileChecker(bool isNT, bool isNT4);

    // The program or library file that a registry command line runs.
    std::string GetFileNameFromCommandLine(const std::string& text) const;

    // "\??\" dropped, variables expanded, searched along the system search
    // path (the unexpanded name when the expanded one is not found), then the
    // long form. The name itself (after the "\??\" drop) when nothing is
    // found. Cached by the name as given, without regard to case. Never throws.
    std::string GetFullFileNameFromShortFilename(const std::string& name);

private:
    bool longNames_;
    // Every detail row of a file asks again: a plain table answers it
    // without the text copies of a collection's look-up.
    std::unordered_map<std::string, std::string, winsys::HashNoCase, winsys::EqualNoCase> cache_;
};

} // namespace sorlix
