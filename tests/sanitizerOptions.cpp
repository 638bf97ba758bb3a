// Linked into every test program of a sanitized build. The stand-in host answers a request for
// more memory than there is by returning NULL from calloc and raising its out-of-memory error;
// the sanitizers' allocators would instead abort the process on such a request, so they are told
// to return NULL as the C library does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
