#pragma once

// The record lives beside the punch door that hears it; the server's code names it from here.
#include "nat/punched_end.h"
