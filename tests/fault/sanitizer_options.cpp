// Linked into the tool in the sanitizer build only. The fault library is
// preloaded ahead of the shared ASan runtime; that order is safe here (the
// library only forwards calls), so the runtime must not refuse to start.
// A sanitizer report ends the run with a status no command returns.
extern "C" const char* __asan_default_options() {
    return "verify_asan_link_order=0:detect_leaks=1:exitcode=86";
}

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1:exitcode=86";
}
