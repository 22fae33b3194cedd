#pragma once
// Answers the next box of the Win32 view tests' thread by what a user would do with
// it: a thread timer looks for the visible dialog (class "#32770") from inside the
// box's own message loop and hands it to the action once.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace caixatest {

inline std::function<void(HWND)>& acaoPendente() {
  static std::function<void(HWND)> acao;
  return acao;
}

inline BOOL CALLBACK achaCaixa(HWND h, LPARAM lp) {
  wchar_t classe[64];
  ::GetClassNameW(h, classe, 64);
  if (::IsWindowVisible(h) && std::wstring(classe) == L"#32770") {
    *reinterpret_cast<HWND*>(lp) = h;
    return FALSE;
  }
  return TRUE;
}

inline void CALLBACK procuraCaixa(HWND, UINT, UINT_PTR id, DWORD) {
  HWND caixa = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), achaCaixa, reinterpret_cast<LPARAM>(&caixa));
  if (!caixa || !acaoPendente()) return;
  ::KillTimer(nullptr, id);
  auto acao = std::move(acaoPendente());
  acaoPendente() = nullptr;
  acao(caixa);
}

inline void responderProximo(std::function<void(HWND)> acao) {
  acaoPendente() = std::move(acao);
  ::SetTimer(nullptr, 0, 20, procuraCaixa);
}

}  // namespace caixatest
