// Compiles tests/menu/precompiled.h once; every test program of the panel reuses the result.
