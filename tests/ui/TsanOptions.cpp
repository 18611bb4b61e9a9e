// ThreadSanitizer's settings for the window tests. Qt is not instrumented: a window that
// paints large areas has Qt's raster engine fill them on its global thread pool and wait for
// the pieces on semaphores that ThreadSanitizer cannot see, so it would report Qt's own
// allocations in those threads as races. Races are judged in our code, not inside Qt.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif
