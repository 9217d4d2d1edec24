#pragma once
// Windows file-name masks, as a directory search reads them: '*' stands for
// any run of characters, '?' for one character, letters compare without
// regard to case. As in Windows, "*.*" matches every name (with or without
// a dot), '?' also matches nothing at a dot or at the end ("a?.txt" matches
// "a.txt"), ".*" and ".?" at the end match a name without extension
// ("readme.*" matches "readme"), and a '*' before a dot stops at the name's
// last dot ("*.txt" does not match "a.txt.bak"). There are no short 8.3
// names here, so "*.htm" does not match "x.html".

#include <string_view>
#include <vector>

namespace winsys {

bool matchesWildcard(std::string_view mask, std::string_view name);

// A mask read once, for a search that matches every name of a folder
// against it: matches(name) is matchesWildcard(mask, name).
class WildcardMask {
public:
    explicit WildcardMask(std::string_view mask);
    bool matches(std::string_view name) const;

    // A piece of the mask after the translation Windows applies before
    // matching: '?' is "any one, or nothing at a dot or the end", '*' before
    // a dot is "anything up to the last dot", a dot before '?' or '*' is "a
    // dot, or the end".
    enum class Token : char { Literal, Star, DosStar, DosQm, DosDot };
    struct Item {
        Token token;
        char16_t ch; // the folded character of a literal
    };

private:
    bool everything_ = false; // "*" and "*.*" match every name
    std::vector<Item> items_;
};

} // namespace winsys
