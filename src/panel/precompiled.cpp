// Compiles src/panel/precompiled.h once; every library of the panel reuses the result.
