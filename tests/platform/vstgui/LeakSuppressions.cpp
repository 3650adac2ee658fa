// fontconfig keeps its configuration for the life of the process and frees it nowhere, and
// cairo's X11 backend keeps a small block per display connection from its first paint into a
// window (32 bytes, never freed); the leak checker is told not to count those blocks.
// Exported (the build hides symbols by default): the sanitizer runtime looks it up.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:crn::X11Window::show\n";
}

// Full stacks for allocations, so that the suppression above can see the frame it names.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
