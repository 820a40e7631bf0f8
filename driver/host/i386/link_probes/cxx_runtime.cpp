// Must not link: the heap, which comes from the C++ runtime library (operator new).
extern "C" int* qormini_probe_allocate() { return new int(1); }
