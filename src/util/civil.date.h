#pragma once
// Civil dates of the date-time type (TDateTime): whole days counted from 30/12/1899,
// the day zero, in the proleptic Gregorian calendar; <chrono>'s calendar does the
// arithmetic. Header-only, pure, any thread.
#include <chrono>
#include <cstdint>

namespace civil {

inline constexpr std::chrono::sys_days kDiaZero{std::chrono::year{1899} / 12 / 30};

// The day number of d/m/y (m 1..12, d 1..31). A day past the end of its month counts
// on into the next month (31/02/2023 is 03/03/2023).
constexpr std::int64_t diaDaData(std::int64_t y, unsigned m, unsigned d) {
  using namespace std::chrono;
  const sys_days dia = sys_days{year{static_cast<int>(y)} / month{m} / 1} + days{d - 1};
  return (dia - kDiaZero).count();
}

// The date of a day number. Years outside -32767..32767 are not represented.
constexpr void dataDoDia(std::int64_t pintDia, std::int64_t& y, unsigned& m, unsigned& d) {
  using namespace std::chrono;
  const year_month_day ymd{kDiaZero + days{pintDia}};
  y = static_cast<int>(ymd.year());
  m = static_cast<unsigned>(ymd.month());
  d = static_cast<unsigned>(ymd.day());
}

}  // namespace civil
