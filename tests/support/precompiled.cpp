// Compiles tests/support/precompiled.h once; every test program reuses the result.
