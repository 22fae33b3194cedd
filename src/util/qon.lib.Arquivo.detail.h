#pragma once
// Internal helpers shared by the qon.lib.Arquivo*.cpp files.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qlarq_detail {

// Sleeps pintMs on the calling thread; false (at once) when the program is closing.
bool dorme(int pintMs);

// Local date and time in a Delphi-style format: yyyy yy MM dd hh nn ss zzz, and mm
// meaning minutes right after an hour token (letters case-insensitive); other
// characters are copied.
std::string formataDataHora(const std::string& pstrFormato,
                            std::chrono::system_clock::time_point t);

// Whether the bytes are valid UTF-8.
bool isUtf8Valido(const std::string& s);

}  // namespace qlarq_detail
