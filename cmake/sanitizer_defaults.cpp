// Linked into every program of the sanitizer build (PAGEPOP_SANITIZE).
//
// This toolchain's leak checker finds a loaded library's thread-local block by reading the 16
// bytes before it as a header of old glibc. Since glibc 2.25 the block is an ordinary malloc
// chunk, so one block in 128 (those 16 bytes past a page start) has the allocator's own chunk
// header there: the checker then scans from a near-null address and dies at exit ("Tracer
// caught signal 11"), after every test passed. The GL driver's block moves with the order of
// allocations across threads, so it struck at random under load. Those blocks are found anyway,
// as heap chunks reached from the thread's vector, so the guess is switched off.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
