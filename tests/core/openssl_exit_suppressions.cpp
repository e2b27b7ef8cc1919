// At the end of some runs LeakSanitizer reports OpenSSL's per-thread random generators (about
// 10 KB allocated inside libcrypto, with no frame of ours it can show). They belong to a queue
// thread that did a handshake or drew random bytes (a connection's, a punch door's): when it is let
// go from that same queue while the test process exits, the thread ends after OpenSSL's exit
// clean-up has removed the hook that frees them. The programs that run the whole host or a punch
// door cannot wait for that from outside, so the report is kept out of them only; the rest of the
// suite still checks OpenSSL use.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
