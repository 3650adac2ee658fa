// fontconfig keeps its configuration for the life of the process and frees it nowhere; the
// leak checker is told not to count those blocks (the editor's text drawing loads it).
// Exported (the build hides symbols by default): the sanitizer runtime looks it up.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
