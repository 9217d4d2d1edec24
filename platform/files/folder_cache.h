#pragma once
// The folders the layer has resolved, remembered so that mapping a path
// costs a look-up instead of a walk from the drive's root.
//
// A Windows folder (drive and components, folded as names compare) maps to
// the host folder found for it and that entry's identity (device, inode and
// kind, from lstat). Each use checks what the disk holds now:
//   - the drive's dosdevices link still reads as it did, and so does every
//     link met on the way from it to the drive's folder (a drive_c that is
//     itself a link to another disk, re-pointed, leads elsewhere);
//   - the remembered host folder still is the same entry, so a folder that
//     was removed, renamed, or replaced by a link or another folder (by us or
//     by another process) is looked up again from its nearest known parent;
//   - a component spelt in another case than on disk was found by listing
//     its parent, as the only name there that folds to it, and the parent
//     is unchanged since (same entry, same time of last change): so neither
//     that spelling (which would win) nor another such name has appeared.
//     A listing is trusted so only when the folder had not changed for a
//     second before it, as file systems keep coarse times. Another process
//     that adds such a name and puts the folder's time back (tar -x,
//     rsync -t and cp -a do) is not seen here.
// A miss walks only the components not yet known. forgetResolvedPaths
// (paths.h) drops entries when the layer itself changes the tree.
//
// A read may so take a stale answer where no check sees the change. A call
// that removes, replaces or writes, or that decides whether such a call may
// go on, asks for Resolve::FromDisk and gets what a walk from the root
// would find now: the drive's way holds only while its dosdevices entry,
// followed, and the drive's folder path both still are the folder found
// before, else it is looked up again link by link; and a
// remembered folder serves only as far as its components are spelt as on
// disk and its path is there (a walk takes such names as given, so it
// comes the same way); a component found by listing is looked up again.
// The prefix folder itself is resolved once per machine.
//
// In a read round (ReadRound, paths.h) the checks above are made once per
// round: a folder checked, or found by a walk, in the round is taken
// without a look, and so is the drive's way; a folder listed to find a
// name serves the round's later look-ups in it from its names.
// forgetResolvedPaths drops such a listing with the folders it drops.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/hostfile.h"
#include "platform/files/paths.h"

namespace winsys {

// The host path of `names` (components below the drive's root, redirection
// applied) on the current machine's drive `drive` (upper case); nothing
// when the drive does not exist. Each component takes the case found on
// disk: the name as given when it is there, else the first name in byte
// order that equals it without regard to case. Components that are not on
// disk keep the case given. With `leaf`, the facts of the last component
// (of the entry itself, not followed) as the look at it found them, or
// nothing when it is not there: the caller need not look again. With
// `unlooked`, in a read round the last name may be taken as given without a
// look at it (`*unlooked` says so): for a caller that opens it, and that
// asks again without `unlooked` when the opening finds nothing there.
std::optional<std::string> resolveOnDisk(char drive, const std::vector<std::string>& names,
                                         std::optional<HostStat>* leaf = nullptr, Resolve how = Resolve::FromMemory,
                                         bool* unlooked = nullptr);

// resolveHostPath's answer as text (a path object splits itself into its
// names again, which a caller that only opens it does not need). In a read
// round a read takes where the round's first resolution of the same names
// led, and the leaf's facts as the round first saw them.
// `unlooked` as for resolveOnDisk.
Result<std::string> resolveHostText(const WindowsPath& path, bool redirect, std::optional<HostStat>* leaf = nullptr,
                                    Resolve how = Resolve::FromMemory, bool* unlooked = nullptr);

// The read round open on this thread (0: none).
std::uint64_t readRoundOnThread();
// How many times the layer has changed the host tree so far (the calls of
// forgetResolvedPaths): what a round learnt before a change is not taken after it.
std::uint64_t hostTreeChanges();

} // namespace winsys
