#pragma once

// The catalogue's ids of the month names (1..12 as index 0..11) and of the
// weekday names (bit 0 Sunday .. bit 6 Saturday of a day mask).

inline constexpr int MonthNameMessages[12] = {1173, 1172, 1176, 1169, 1177, 1175, 1174, 1170, 1282, 1281, 1280, 1171};
inline constexpr int WeekdayNameMessages[7] = {1557, 1543, 1560, 1571, 1559, 1539, 1555};
