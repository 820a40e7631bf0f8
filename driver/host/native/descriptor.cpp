/*
 * Builds the native device descriptor at compile time around the control procedure's address.
 */
#include "driver/host/native/addresses.h"
#include "driver/init/descriptor.h"

extern "C" constinit const qormini::DeviceDescriptor QORMINI_DDB =
    qormini::MakeDeviceDescriptor(qormini::NativeAddressOf(qormini::EntryId::kControlProcedure));
