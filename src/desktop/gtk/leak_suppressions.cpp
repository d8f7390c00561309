// GTK, GLib, fontconfig and the accessibility bus client keep process-wide
// caches for the life of the process and never free them; in builds with the
// leak checker those would drown the project's own leaks. The checker asks
// the program for this list at its start, before the desktop library is
// loaded, so it is compiled into every program that may load or link the
// toolkit (see CMakeLists.txt), with default visibility: the desktop's own
// objects hide their names, and a hidden one is never asked.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk\n"
         "leak:libatspi.so\n"
         "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libnotify.so\n";
}
