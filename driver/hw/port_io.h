// The driver's only way to the controller: `PortIo`, with byte and word port access. Each build
// chooses its own at compile time: the 32-bit image makes the IN and OUT instructions in place,
// the build for this machine calls the simulated controller through an interface.
#pragma once

#if QORMINI_I386_IMAGE
#include "driver/host/i386/port_io.h"
#else
#include "driver/host/native/port_io.h"
#endif
