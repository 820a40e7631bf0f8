// The device descriptor of the 32-bit image, first in the image (see image.ld). The address of
// the control procedure's thunk is a link-time constant, so the record is static data; the
// link check would catch it if it ever needed code to fill it.
#include "driver/init/descriptor.h"

extern "C" void qormini_entry_ControlProcedure();

extern "C" [[gnu::section(".qormini.ddb"), gnu::used]] const qormini::DeviceDescriptor QORMINI_DDB =
    qormini::MakeDeviceDescriptor(
        reinterpret_cast<qormini::CodeAddress>(&qormini_entry_ControlProcedure));
