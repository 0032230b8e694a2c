// Clang's thread-safety attributes: which mutex guards a field, which a
// function needs held or takes. Built with -Wthread-safety, clang checks
// every use against them; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define ZIMBREL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define ZIMBREL_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock (the argument names its kind in messages).
#define CAPABILITY(x) ZIMBREL_THREAD_ATTRIBUTE(capability(x))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY ZIMBREL_THREAD_ATTRIBUTE(scoped_lockable)
// A field that may only be read or written with the lock held.
#define GUARDED_BY(x) ZIMBREL_THREAD_ATTRIBUTE(guarded_by(x))
// A pointer whose target may only be used with the lock held.
#define PT_GUARDED_BY(x) ZIMBREL_THREAD_ATTRIBUTE(pt_guarded_by(x))
// A function that must be called with the lock held.
#define REQUIRES(...) ZIMBREL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that must be called without the lock (it takes it itself).
#define EXCLUDES(...) ZIMBREL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// A function that takes the lock and returns with it held.
#define ACQUIRE(...) ZIMBREL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
// A function that releases a lock held on entry.
#define RELEASE(...) ZIMBREL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
// A function the analysis leaves out; each use says why.
#define NO_THREAD_SAFETY_ANALYSIS ZIMBREL_THREAD_ATTRIBUTE(no_thread_safety_analysis)
