/*
 * Compiles a mask once into tokens that carry the Windows reading of '?', '*' and '.', then
 * matches each name against them by backtracking. Mask and name are both case-folded UTF-16, so
 * the comparison is by code unit.
 */
#include "platform/files/wildcard.h"

#include <string>
#include <vector>

#include "platform/core/text.h"

namespace winsys {

namespace {

using Token = WildcardMask::Token;
using Item = WildcardMask::Item;

// Surrogate halves are left as they are, so characters outside the basic plane compare exactly.
std::u16string folded(std::string_view utf8) {
    std::u16string s = toUtf16(utf8);
    for (char16_t& c : s)
        if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(foldCase(c));
    return s;
}

std::u16string_view::size_type lastDot(std::u16string_view name) { return name.rfind(u'.'); }

bool match(const Item* m, const Item* mEnd, std::u16string_view name, std::size_t n, std::size_t lastDotPos) {
    while (m != mEnd) {
        switch (m->token) {
        case Token::Literal:
            if (n >= name.size() || name[n] != m->ch) return false;
            ++m, ++n;
            break;
        case Token::Star:
            // Tries every place the run could end, shortest first; a mask with several stars can
            // try many splits before it fails.
            for (std::size_t k = n; k <= name.size(); ++k)
                if (match(m + 1, mEnd, name, k, lastDotPos)) return true;
            return false;
        case Token::DosStar: {
            // Any run that does not take the last dot.
            const std::size_t limit = (lastDotPos == std::u16string_view::npos || lastDotPos < n) ? name.size() : lastDotPos;
            for (std::size_t k = n; k <= limit; ++k)
                if (match(m + 1, mEnd, name, k, lastDotPos)) return true;
            return false;
        }
        case Token::DosQm:
            // At a dot or at the end, the whole run of '?' matches nothing and the name does not
            // advance, so "a?.txt" matches "a.txt".
            if (n >= name.size() || name[n] == u'.') {
                while (m != mEnd && m->token == Token::DosQm) ++m;
            } else {
                ++m, ++n;
            }
            break;
        case Token::DosDot:
            if (n < name.size() && name[n] == u'.') ++n;
            else if (n < name.size()) return false;
            ++m;
            break;
        }
    }
    return n == name.size();
}

} // namespace

WildcardMask::WildcardMask(std::string_view mask) {
    if (mask == "*" || mask == "*.*") { // a folder's whole listing
        everything_ = true;
        return;
    }
    const std::u16string m = folded(mask);
    items_.reserve(m.size());
    for (std::size_t k = 0; k < m.size(); ++k) {
        const char16_t c = m[k];
        const char16_t next = k + 1 < m.size() ? m[k + 1] : 0;
        if (c == u'?') items_.push_back({Token::DosQm, 0});
        else if (c == u'*') items_.push_back({next == u'.' ? Token::DosStar : Token::Star, 0});
        else if (c == u'.' && (next == u'?' || next == u'*')) items_.push_back({Token::DosDot, 0});
        else items_.push_back({Token::Literal, c});
    }
}

bool WildcardMask::matches(std::string_view name) const {
    if (everything_) return true;
    const std::u16string nm = folded(name);
    return match(items_.data(), items_.data() + items_.size(), nm, 0, lastDot(nm));
}

bool matchesWildcard(std::string_view mask, std::string_view name) { return WildcardMask(mask).matches(name); }

} // namespace winsys
