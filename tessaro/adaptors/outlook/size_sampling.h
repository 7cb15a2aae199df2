#pragma once

// The arithmetic of the Outlook size estimate: which messages of a folder are
// opened, how the skipped ones are estimated, and totals that stop at their
// largest value instead of wrapping round.

#include <cstdint>

namespace tvnDB {

// Percent of a folder's messages opened, by the number of messages counted
// before the folder: the more already counted, the fewer opened.
int SampledSharePercent(std::uint32_t countedBefore);

// Deals the messages of one folder into runs of share/10 opened ones followed
// by (100 - share)/10 skipped ones, over and over.
class SamplingRuns {
public:
    explicit SamplingRuns(int sharePercent);
    // Whether the next message is opened; each call moves on by one message.
    bool NextIsOpened();

private:
    int cOpenedPerRun;
    int cRunLength;
    int cPosition = 0;
};

// The bytes that the skipped messages are estimated to hold: the increase
// measured over the opened ones, scaled to the skipped ones. Nothing when no
// message was opened.
std::uint64_t ExtrapolatedBytes(std::uint64_t increase, std::uint32_t opened,
                                std::uint32_t skipped);

std::uint64_t SaturatingAdd(std::uint64_t left, std::uint64_t right);
// What is left of a message once its attachments are counted apart; never
// below zero, whatever sizes the store reports.
std::uint64_t SaturatingSubtract(std::uint64_t left, std::uint64_t right);
std::uint32_t SaturatedTo32(std::uint64_t value);

} // namespace tvnDB
