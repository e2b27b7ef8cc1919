// Compiles tests/panel/precompiled.h once; every test program of the panel reuses the result.
