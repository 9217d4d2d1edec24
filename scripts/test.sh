#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize: the same under
# AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/. JOBS=n
# limits the build and the test run to n jobs at a time. SORLIX_CXX=clang++
# builds with that compiler instead, in build-clang/ (build-clang-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=build
flags=()
sanitize=
if [ -n "${SORLIX_CXX:-}" ]; then
  build="build-$(basename "$SORLIX_CXX" | sed 's/++$//')"
  flags+=(-DCMAKE_CXX_COMPILER="$SORLIX_CXX")
fi
if [ "${1:-}" = "--sanitize" ]; then
  build="$build-asan"
  sanitize=1
  flags+=(-DSORLIX_SANITIZE=ON)
  # LeakSanitizer, when it follows __tls_get_addr, takes a dynamic TLS block
  # that happens to start 16 bytes into a page for an old C library's
  # layout, reads a size from the bytes before it and scans a wild range:
  # "Tracer caught signal 11" at exit, for whichever test's allocations put
  # a block there. Without that tracking the blocks are found as the heap
  # blocks they are, through the C library's own table of them; at worst
  # that reports more leaks, never fewer.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
  export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
ninja -C "$build" ${JOBS:+-j "$JOBS"}
export QT_QPA_PLATFORM=offscreen
if [ -z "$sanitize" ]; then
  exec ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}"
fi

# LeakSanitizer's own stop-the-world tracer now and then crashes at exit
# ("Tracer caught signal 11"), after a test has passed and before any leak
# is looked at. Such a run says nothing about our code, so the tests whose
# only failure is that crash run once more; any other failure stands.
log="$build/Testing/sanitize-run.log"
mkdir -p "$build/Testing"
if ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" 2>&1 | tee "$log"; then
  exit 0
fi
failed=$(grep -c . "$build/Testing/Temporary/LastTestsFailed.log" || true)
tracer=$(grep -c 'LeakSanitizer has encountered a fatal error' "$log" || true)
if [ "$failed" -gt 0 ] && [ "$tracer" -eq "$failed" ] &&
   ! grep -qE '\[  FAILED  \]|ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|Timeout' "$log"; then
  echo "Running again the $failed test(s) that failed only by LeakSanitizer's tracer crash:"
  exec ctest --test-dir "$build" --output-on-failure --rerun-failed
fi
exit 1
