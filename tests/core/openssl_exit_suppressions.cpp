// At the end of some runs a queue thread that did a handshake or drew random bytes (a
// connection's, a punch door's) is let go from that same queue while the test process exits, and
// ends while or after OpenSSL's exit clean-up runs. The programs that run the whole host or a punch
// door cannot wait for that from outside, so for them:
// - OpenSSL's exit clean-up is left out: run beside such a thread's own end, both freed the
//   thread's random generator (AddressSanitizer reported a double free, and the report then hung
//   the program until its time ran out);
// - LeakSanitizer's report of what those threads still hold (about 10 KB allocated inside
//   libcrypto, with no frame of ours it can show) is kept out. The rest of the suite still checks
//   OpenSSL use.
#include <openssl/crypto.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

namespace {

// Before main(), so before anything of the program starts OpenSSL with its default exit clean-up.
[[maybe_unused]] const int kNoExitCleanUp = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);

}  // namespace
