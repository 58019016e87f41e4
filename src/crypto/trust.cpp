/*
 * Holds the part of chain checking that both platform backends share: the time to check at, the
 * cap on checks, the text for verdicts and time sources, and calendar arithmetic. `check` settles
 * the time, then hands a partly filled result to the backend's `check_chain`, which turns that
 * time back into seconds with `seconds_of`. A check at `now` therefore passes through both
 * conversions, so they must stay exact inverses.
 */
#include "crypto/trust.h"

namespace quillon {

const char* chain_verdict_name(ChainVerdict verdict) {
    switch (verdict) {
        case ChainVerdict::trusted: return "trusted";
        case ChainVerdict::no_certificate: return "no_certificate";
        case ChainVerdict::signature_invalid: return "signature_invalid";
        case ChainVerdict::untrusted_root: return "untrusted_root";
        case ChainVerdict::bad_signature: return "bad_signature";
        case ChainVerdict::expired: return "expired";
        case ChainVerdict::not_yet_valid: return "not_yet_valid";
        case ChainVerdict::wrong_usage: return "wrong_usage";
        case ChainVerdict::invalid: return "invalid";
        case ChainVerdict::not_checked: return "not_checked";
    }
    return "invalid";
}

ChainCheck SignerChains::check(const SignerDetails& signer, std::time_t now) {
    // The count covers calls, not distinct signers: with a bound of 64, the 65th call on one
    // object returns here with no time or certificate set.
    if (checked_ == chains_per_signature_bound) {
        ChainCheck result;
        result.verdict = ChainVerdict::not_checked;
        return result;
    }
    ++checked_;
    ChainCheck result;
    // A counter-signature's time wins when the signer has both kinds of stamp.
    if (signer.countersignature_time) {
        result.time_source = ChainTimeSource::countersignature;
        result.time = *signer.countersignature_time;
    } else if (signer.timestamp_time) {
        result.time_source = ChainTimeSource::timestamp;
        result.time = *signer.timestamp_time;
    } else {
        result.time = civil_time_of(now);
    }
    return check_chain(signer, result);
}

const char* chain_time_source_text(ChainTimeSource source) {
    switch (source) {
        case ChainTimeSource::countersignature: return "counter-signature";
        case ChainTimeSource::timestamp: return "time stamp";
        case ChainTimeSource::now: return "now";
    }
    return "now";
}

const char* chain_time_source_name(ChainTimeSource source) {
    switch (source) {
        case ChainTimeSource::countersignature: return "countersignature";
        case ChainTimeSource::timestamp: return "timestamp";
        case ChainTimeSource::now: return "now";
    }
    return "now";
}

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil): the C library's timegm is not in every build's library.
std::time_t seconds_of(const CivilTime& time) {
    const long long month = time.month;
    // Years are counted from March, putting the leap day last: January and February belong to the
    // year before.
    const long long year = time.year - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1
    // and year_of_era 399, never a negative remainder.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
    const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 2000-03-01, era is 5 and day_of_era 0, giving 730485 - 719468 = 11017 days.
    const long long days = era * 146097 + day_of_era - 719468;
    return static_cast<std::time_t>(days * 86400 + time.hour * 3600 + time.minute * 60 + time.second);
}

CivilTime civil_time_of(std::time_t seconds) {
    const long long total = static_cast<long long>(seconds);
    long long days = total / 86400;
    long long rest = total % 86400;
    // Keeps the time of day within 0 to 86399 before 1970: -1 second becomes day -1, 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // civil_from_days, the reverse of the above.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
    // 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months run from March as 0: day_of_year 306 gives mp 10 and day 1, which is January 1.
    const long long mp = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return CivilTime{static_cast<int>(year),        static_cast<int>(month),          static_cast<int>(day),
                     static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

}  // namespace quillon
