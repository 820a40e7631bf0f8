// Must not link: a global that needs code to run before the host's first call.
extern "C" unsigned qormini_probe_value();
unsigned qormini_probe_global = qormini_probe_value();
extern "C" unsigned qormini_probe_value() {
  return qormini_probe_global + 1;
}
