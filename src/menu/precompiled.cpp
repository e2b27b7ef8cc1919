// Compiles src/menu/precompiled.h once; every library of the panel reuses the result.
