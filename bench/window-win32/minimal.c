/* The Win32 window benchmark's baseline: a minimal Win32 program (one window with a
   label and a button, the common controls of the same manifest as the installer's)
   that shows itself and waits. */
#include <windows.h>

static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, PWSTR cmd, int show) {
  (void)prev;
  (void)cmd;
  WNDCLASSW c = {0};
  c.lpfnWndProc = proc;
  c.hInstance = inst;
  c.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  c.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  c.lpszClassName = L"BenchMinimal";
  RegisterClassW(&c);
  HWND w = CreateWindowExW(0, L"BenchMinimal", L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 542, 430, NULL, NULL, inst, NULL);
  CreateWindowExW(0, L"STATIC", L"Servidores", WS_CHILD | WS_VISIBLE, 12, 12, 200, 20, w, NULL,
                  inst, NULL);
  CreateWindowExW(0, L"BUTTON", L"Instalar", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 12, 40, 100,
                  28, w, NULL, inst, NULL);
  ShowWindow(w, show);
  UpdateWindow(w);
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
