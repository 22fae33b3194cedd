#pragma once
// The Windows test build force-includes this header: the two environment calls the
// suites use, on the C runtime's _putenv_s (test_support.win32.cpp).
#ifdef __cplusplus
extern "C" {
#endif
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#ifdef __cplusplus
}
#endif
