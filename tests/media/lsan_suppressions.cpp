// libx265 3.5 keeps some of its loop-filter buffers when an encoder closes. The leak is the
// library's own (a few KB per HEVC encoder opened) and would otherwise fail the sanitized run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
