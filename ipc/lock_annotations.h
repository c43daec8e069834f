// Lock annotations: which lock guards a field, which locks a function needs and which it must not
// hold, and the order in which two locks are taken. Under clang they are the attributes that
// -Wthread-safety checks (the locks32 lane builds with it and with -Werror); under GCC they are
// empty. Either way they change no generated code.
//
//   CAPABILITY(name)      a lock type (Mutex)
//   SCOPED_CAPABILITY     a type that holds a lock for its lifetime (MutexHold)
//   GUARDED_BY(lock)      a field that is read and written only under `lock`
//   REQUIRES(locks...)    a function that its caller calls with `locks` held
//   EXCLUDES(locks...)    a function that its caller must not call with `locks` held
//   ACQUIRE(lock)         a function that returns holding `lock` (its own object's, if none)
//   RELEASE(lock)         a function that lets go of `lock` (likewise)
//   TRY_ACQUIRE(ok, lock) a function that returns holding `lock` when it returns `ok`
//   ACQUIRED_AFTER(lock)  a lock that a thread taking both takes after `lock`, never before it
#ifndef KVSERIAL_IPC_LOCK_ANNOTATIONS_H
#define KVSERIAL_IPC_LOCK_ANNOTATIONS_H

#if defined(__clang__)
#define KV_LOCK_ATTRIBUTE(x) __attribute__((x))
#else
#define KV_LOCK_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) KV_LOCK_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY KV_LOCK_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) KV_LOCK_ATTRIBUTE(guarded_by(lock))
#define REQUIRES(...) KV_LOCK_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) KV_LOCK_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) KV_LOCK_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KV_LOCK_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KV_LOCK_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KV_LOCK_ATTRIBUTE(acquired_after(__VA_ARGS__))

#endif  // KVSERIAL_IPC_LOCK_ANNOTATIONS_H
