// Date service of the export: validity tests, day counts, week days, month names, intervals, week
// numbers, relative dates and waits. std::nullopt stands for the legacy NULL. The date 1904-12-31 counts
// as invalid, as do dates that are no calendar date and dates before year 1.
#pragma once
#include "xlswriter/calendar_values.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class n_dwr_datetime {
public:
    using ndate = std::optional<dwr::date>;
    using ntime = std::optional<dwr::time>;
    using ndatetime = std::optional<dwr::datetime>;
    using nlong = std::optional<long>;
    using nbool = std::optional<bool>;

    std::optional<dwr::date> of_gregorian(nlong al_julian) const;
    nbool of_isleapyear(ndate ad_source) const;
    nlong of_days(nlong al_seconds) const;
    nlong of_hours(nlong al_seconds) const;
    nlong of_yearafter(ndate ad_start, ndate ad_end) const;
    nlong of_weeksafter(ndate ad_start, ndate ad_end) const;
    nlong of_millisecsafter(ntime atm_start, ntime atm_end) const;
    std::optional<int> of_wait(ndatetime adtm_target) const;
    std::optional<int> of_wait(std::optional<std::uint32_t> al_seconds) const;
    bool of_isvalid(ndatetime adtm_source) const;
    ndate of_firstdayofmonth(ndate ad_source) const;
    nbool of_isweekday(ndate ad_source) const;
    nbool of_isweekend(ndate ad_source) const;
    nlong of_julian(ndate ad_source) const;
    nlong of_juliandaynumber(ndate ad_source) const;
    ndatetime of_relativedatetime(ndatetime adtm_start, nlong al_offset) const;
    nlong of_secondsafter(ndatetime adtm_start, ndatetime adtm_end) const;
    ndate of_relativemonth(ndate ad_source, nlong al_month) const;
    ndate of_relativeyear(ndate ad_source, nlong al_years) const;
    nlong of_weeknumber(ndate ad_source) const;
    std::optional<int> of_dayofweek(ndate ad_source) const;
    nlong of_monthsafter(ndate ad_start, ndate ad_end) const;
    std::u16string of_monthname(std::optional<int> ai_monthnumber) const;
    std::u16string of_monthname(ndate ad_source) const;
    bool of_isvalid(ntime atm_source) const;
    bool of_isvalid(ndate ad_source) const;

    // The workstation's clock and one pass of the event loop, as the waits use them. The export front end
    // connects them to the run time; by default they are the system clock and a yield of the thread.
    static void set_clock(std::function<dwr::datetime()> clock);
    static void set_event_pass(std::function<void()> pass);
    static dwr::datetime now();

private:
    std::array<std::u16string, 12> is_month{};  // never filled: every month name is empty
};
