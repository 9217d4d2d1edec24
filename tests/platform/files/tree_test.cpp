#include "platform/files/tree.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/hostfile.h"
#include "tests/support/test_prefix.h"

namespace fs = std::filesystem;
using testsupport::TestPrefix;

namespace {

// Runs `f` on a thread whose stack holds far fewer levels of a walk than the
// tree below has (a few hundred, a few dozen with the sanitizers' frames).
void onSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(::pthread_attr_init(&attr), 0);
    ASSERT_EQ(::pthread_attr_setstacksize(&attr, 1024 * 1024), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(::pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    ::pthread_attr_destroy(&attr);
    ::pthread_join(thread, nullptr);
}

// A chain of `levels` folders below `top`, a file at the bottom; made from
// each folder's handle, as its path outgrows what the host takes whole.
void makeChain(const fs::path& top, int levels) {
    fs::create_directories(top);
    winsys::UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(at);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(at.get(), "level", 0755), 0) << i;
        at = winsys::UniqueFd(::openat(at.get(), "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(at) << i;
    }
    winsys::UniqueFd file(::openat(at.get(), "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(file);
}

// The levels below `top` that hold a folder named "level".
int depthOf(const fs::path& top) {
    winsys::UniqueFd at(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int depth = 0;
    while (at) {
        winsys::UniqueFd next(::openat(at.get(), "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) break;
        at = std::move(next);
        ++depth;
    }
    return depth;
}

// A tree far deeper than the calling thread's stack could walk is copied
// and removed whole: the walk goes on on a stack of its own.
TEST(Tree, TreesDeeperThanTheCallersStackAreCopiedAndRemoved) {
    TestPrefix p;
    constexpr int kLevels = 3000;
    makeChain(p.host("C:\\from"), kLevels);
    const winsys::UniqueFd from(::open(p.host("C:\\").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(from);

    winsys::TreeResult copied, removedCopy, removed;
    onSmallStack([&] {
        copied = winsys::copyTree({from.get(), "from", "C:\\from"}, {from.get(), "copy", "C:\\copy"}, {});
    });
    ASSERT_FALSE(copied) << winsys::describeTreeError(*copied);
    EXPECT_EQ(depthOf(p.host("C:\\copy")), kLevels);

    onSmallStack([&] {
        removedCopy = winsys::removeTree({from.get(), "copy", "C:\\copy"}, false);
        removed = winsys::removeTree({from.get(), "from", "C:\\from"}, false);
    });
    EXPECT_FALSE(removedCopy) << winsys::describeTreeError(*removedCopy);
    EXPECT_FALSE(removed) << winsys::describeTreeError(*removed);
    EXPECT_FALSE(fs::exists(p.host("C:\\copy")));
    EXPECT_FALSE(fs::exists(p.host("C:\\from")));
}

} // namespace
