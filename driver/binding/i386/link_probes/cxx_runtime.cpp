// Must not link: the heap, which comes from the C++ runtime library (operator new). Kept
// (used) although nothing calls it, as the image is optimised as a whole.
extern "C" [[gnu::used]] int* qormini_probe_allocate() {
  return new int(1);
}
