/* The plug-in interface's oldest entry point is an exported function named `main` that
 * takes three pointers. Neither C++ nor clang's C accepts a `main` of that shape, so the
 * entry is defined under another name and given the symbol `main` by its assembler label. */

__attribute__((visibility("default"))) short TruvaneLegacyMain(void* browser, void* table, void* shutdown);

__attribute__((visibility("default"))) int TruvaneLegacyMainEntry(void* browser, void* table,
                                                                  void* shutdown) __asm__("main");

int TruvaneLegacyMainEntry(void* browser, void* table, void* shutdown) {
  return TruvaneLegacyMain(browser, table, shutdown);
}
