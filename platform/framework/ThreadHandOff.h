// Hand-overs between threads that the thread sanitizer cannot see for itself. A posted message's
// event is made by the posting thread and read by the window's thread once Qt's posted-event
// queue handed it over, under a lock inside Qt, which is not built with the sanitizer. The
// poster marks the event handed over, the receiver marks it received; elsewhere both are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void MarkHandedOver(void* object) {
    __tsan_release(object);
}
inline void MarkReceived(void* object) {
    __tsan_acquire(object);
}
#else
inline void MarkHandedOver(void*) {}
inline void MarkReceived(void*) {}
#endif
