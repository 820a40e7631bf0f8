/*
 * Defines the native build's descriptor, whose control procedure address is a token, not code.
 */
#include "driver/binding/descriptor.h"
#include "driver/binding/native/addresses.h"

extern "C" constinit const qormini::DeviceDescriptor QORMINI_DDB =
    qormini::MakeDeviceDescriptor(qormini::NativeAddressOf(qormini::EntryId::kControlProcedure));
