// Linked into every harness. The host's allocator answers an impossible request with NULL and
// raises its out-of-memory error, so AddressSanitizer must return NULL as the C library does
// rather than abort. libFuzzer's link puts the C++ runtime ahead of the shared sanitizer runtime;
// the C++ runtime defines no allocator, so the runtime's check of that order is skipped.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:verify_asan_link_order=0";
}
