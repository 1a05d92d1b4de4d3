// Preloaded into the test programs of the unsanitized test build (LD_PRELOAD,
// tests/CMakeLists.txt): their files are thrown away when they end, yet each
// SQLite commit waited for the disk to confirm it, thousands a test, which on
// a busy machine was most of a window test's time. Writes still happen; only
// the wait for the disk is skipped.
#include <unistd.h>

extern "C" {

int fsync(int)
{
    return 0;
}

int fdatasync(int)
{
    return 0;
}

}
