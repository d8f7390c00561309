// A tiny shared library for the platform layer's library tests. The build
// makes several copies, each with its own PELQUIN_PROBE_COPY, so that a
// test can tell which copy the system opened.
#ifdef _WIN32
#define PELQUIN_PROBE_EXPORT __declspec(dllexport)
#else
#define PELQUIN_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PELQUIN_PROBE_EXPORT int PelquinProbeCopy() { return PELQUIN_PROBE_COPY; }
