#pragma once
// What a read round (paths.h) has learnt on its thread, for the round's
// later reads: where a Windows path led, what a look at a host entry found,
// what a search found, and the bytes of the small files read. A collection
// asks about one file through several calls (its kind, its attributes, its
// version texts, its full name); each of them takes the first one's answer
// instead of resolving, looking at or reading the file again.
//
// All of it is dropped when the round ends. A change the layer makes to the
// host tree (every change calls forgetResolvedPaths), on any thread, drops
// what it may have made untrue: for a change of an entry of one folder
// (ChangeReach::Entry) what lies in that folder or below it, and the
// searches of the folder that holds it (they show the folder's times); for
// any other change all of it. Host paths name places as text, so this holds
// only while no link is met: once a resolution, look or opening has met a
// link, every change drops all (a path through a link and the real path of
// one place do not share their text). Changes made by another process
// during the round are seen from the next round on, as for the folders the
// round checked. Outside a round nothing is kept, and writes and the guards
// that decide on them (Resolve::FromDisk) never ask here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/wintypes.h"
#include "platform/files/find.h"
#include "platform/files/hostfile.h"
#include "platform/files/paths.h"

namespace winsys {

// Whether a read round is open on this thread: only then is anything kept.
bool inReadRound();

// The key under which a call keeps what it learnt of a Windows path as
// given: the call's `kind`, and whether redirection is on for the thread
// (it decides where a path in system32 leads).
std::string roundKey(char kind, std::string_view windowsPath);

// A key written in place: on the stack when short, so that a key that is
// only looked up, and not kept, costs no allocation.
class KeyText {
public:
    KeyText() = default;
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
    // Room for a key of `size` characters, to be written there in full.
    char* room(std::size_t size) {
        size_ = size;
        if (size <= sizeof small_) return data_ = small_;
        large_.resize(size);
        return data_ = large_.data();
    }
    std::string_view view() const { return {data_, size_}; }
    bool empty() const { return size_ == 0; }

private:
    char small_[256];
    std::string large_;
    char* data_ = small_;
    std::size_t size_ = 0;
};
// roundKey's key, written into `key`.
void roundKey(KeyText& key, char kind, std::string_view windowsPath);

// Where the round resolved `key` (roundKey), or nothing. Of a call's
// Windows path only what its callers ask of it is kept, not all its names
// (a copy of them would cost allocations at each keep and each answer);
// the folders resolveHostText keeps need only their host path.
struct RoundPath {
    std::string host;
    bool root = false;    // the path named a drive's root
    std::string lastName; // its last name as folded ("" for a root)
};
// What is kept of `path`, resolved to `host`.
RoundPath roundPathOf(const WindowsPath& path, std::string host);
const RoundPath* rememberedPath(std::string_view key);
void rememberPath(std::string key, RoundPath path);

// statHost of a host path: in a round, the round's first answer for that
// path (a failure gives its errno again). `dirFd` and `name`, when given,
// name the same entry through an open folder, for the look the round has
// not made yet.
std::optional<HostStat> lookAt(const std::string& host, bool follow, int dirFd = AT_FDCWD,
                               const char* name = nullptr);
// What the round already knows of the entry, without a look.
const HostStat* knownLook(const std::string& host, bool follow);

// What the round's first search with a pattern found: its entries, or the
// error it failed with. The entries are shared with the searches that take
// them, not copied.
struct RoundSearch {
    win::DWORD error = 0;
    std::shared_ptr<const std::vector<win::WIN32_FIND_DATA>> entries;
    std::string folder; // the host folder searched; empty when unknown (then any change drops it)
};
const RoundSearch* rememberedSearch(std::string_view key);
void rememberSearch(std::string key, RoundSearch search);

// The bytes of a host file that the round read before: its first `maxBytes`
// (all of it when smaller), when the round's read of it covers them.
std::optional<std::vector<std::uint8_t>> rememberedBytes(const std::string& host, std::size_t maxBytes);
// Keeps what a read of the host file got, `whole` when it reached the size
// the file had when opened. Only small files are kept, to a bound in all.
void rememberBytes(const std::string& host, const std::uint8_t* data, std::size_t size, bool whole);

// Drops the round's memory (the round ended).
void forgetRoundMemory();

// Counts a change of the host tree at `host` (forgetResolvedPaths), of
// the reach it says; a change is seen by each thread's memory at its next use.
void noteHostChange(const std::string& host, ChangeReach reach);
// A link was met on the way to, or at, an entry of the host tree: from now
// on every change drops all the rounds know.
void noteLinkMet();
// Whether a link has been met so far.
bool linkMet();

} // namespace winsys
