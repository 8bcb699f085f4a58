// The sanitizer options every libFuzzer target starts with, whether fuzz.sh runs it or someone
// runs its binary by hand; ASAN_OPTIONS in the environment still adds to them and overrides them.
//
// A freed block waits in AddressSanitizer's quarantine before its memory is used again; with the
// default 256 MB every input ran on fresh pages, and their faults took most of the time of the
// targets that load files into windows. 8 MB still holds far more than one input frees, so a use
// after free within an input is caught as before.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=8";
}
