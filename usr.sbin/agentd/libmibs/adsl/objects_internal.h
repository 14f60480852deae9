// The objects the plug-in serves, one XX(name, table, column, source, argument) each: the
// object's name, its table's arc under the line MIB's objects (1 line, 2 and 3 physical,
// 4 and 5 channel, 6 and 7 performance, 8 and 9 interval, 10 and 11 channel performance,
// 12 and 13 channel interval, 15 alarm profile), its column, and where its value comes
// from. The registration tables and the value lookup are both made from these lists.
#pragma once

// clang-format off
#define LOOPMIB_IF_OBJECTS(XX)                                                                     \
    XX(adslLineCoding, 1, 1, Const, 2)                                                             \
    XX(adslLineType, 1, 2, Const, 2)                                                               \
    XX(adslAtucInvVendorID, 2, 2, AtucVendor, 0)                                                   \
    XX(adslAtucInvVersionNumber, 2, 3, AtucVersion, 0)                                             \
    XX(adslAtucCurrSnrMgn, 2, 4, SnrMgn, kAtuc)                                                    \
    XX(adslAtucCurrAtn, 2, 5, Atn, kAtuc)                                                          \
    XX(adslAtucCurrStatus, 2, 6, AtucStatus, 0)                                                    \
    XX(adslAtucCurrOutputPwr, 2, 7, OutputPwr, kAtuc)                                              \
    XX(adslAturInvSerialNumber, 3, 1, AturSerial, 0)                                               \
    XX(adslAturInvVendorID, 3, 2, AturVendor, 0)                                                   \
    XX(adslAturInvVersionNumber, 3, 3, AturVersion, 0)                                             \
    XX(adslAturCurrSnrMgn, 3, 4, SnrMgn, kAtur)                                                    \
    XX(adslAturCurrAtn, 3, 5, Atn, kAtur)                                                          \
    XX(adslAturCurrStatus, 3, 6, AturStatus, 0)                                                    \
    XX(adslAturCurrOutputPwr, 3, 7, OutputPwr, kAtur)                                              \
    XX(adslAtucChanCurrTxRate, 4, 2, Rate, kAtuc)                                                  \
    XX(adslAturChanCurrTxRate, 5, 2, Rate, kAtur)

// The four columns of a performance table's counter group: raw, 15-minute, day, previous day.
#define LOOPMIB_PERF_ATUC(XX)                                                                      \
    XX(adslAtucPerfLofs, 6, 1, Now, ADSL_CTR_ATUC_LOFS)                                            \
    XX(adslAtucPerfLoss, 6, 2, Now, ADSL_CTR_ATUC_LOSS)                                            \
    XX(adslAtucPerfESs, 6, 5, Now, ADSL_CTR_ATUC_ESS)                                              \
    XX(adslAtucPerfInits, 6, 6, Now, ADSL_CTR_ATUC_INITS)                                          \
    XX(adslAtucPerfValidIntervals, 6, 7, ValidIntervals, 0)                                        \
    XX(adslAtucPerfInvalidIntervals, 6, 8, InvalidIntervals, 0)                                    \
    XX(adslAtucPerfCurr15MinTimeElapsed, 6, 9, Elapsed15Min, 0)                                    \
    XX(adslAtucPerfCurr15MinLofs, 6, 10, Curr15Min, ADSL_CTR_ATUC_LOFS)                            \
    XX(adslAtucPerfCurr15MinLoss, 6, 11, Curr15Min, ADSL_CTR_ATUC_LOSS)                            \
    XX(adslAtucPerfCurr15MinESs, 6, 14, Curr15Min, ADSL_CTR_ATUC_ESS)                              \
    XX(adslAtucPerfCurr15MinInits, 6, 15, Curr15Min, ADSL_CTR_ATUC_INITS)                          \
    XX(adslAtucPerfCurr1DayTimeElapsed, 6, 16, Elapsed1Day, 0)                                     \
    XX(adslAtucPerfCurr1DayLofs, 6, 17, Curr1Day, ADSL_CTR_ATUC_LOFS)                              \
    XX(adslAtucPerfCurr1DayLoss, 6, 18, Curr1Day, ADSL_CTR_ATUC_LOSS)                              \
    XX(adslAtucPerfCurr1DayESs, 6, 21, Curr1Day, ADSL_CTR_ATUC_ESS)                                \
    XX(adslAtucPerfCurr1DayInits, 6, 22, Curr1Day, ADSL_CTR_ATUC_INITS)                            \
    XX(adslAtucPerfPrev1DayMoniSecs, 6, 23, Prev1DaySecs, 0)                                       \
    XX(adslAtucPerfPrev1DayLofs, 6, 24, Prev1Day, ADSL_CTR_ATUC_LOFS)                              \
    XX(adslAtucPerfPrev1DayLoss, 6, 25, Prev1Day, ADSL_CTR_ATUC_LOSS)                              \
    XX(adslAtucPerfPrev1DayESs, 6, 28, Prev1Day, ADSL_CTR_ATUC_ESS)                                \
    XX(adslAtucPerfPrev1DayInits, 6, 29, Prev1Day, ADSL_CTR_ATUC_INITS)

// The ATU-R performance table numbers its columns on its own: it has Lprs at column 3 and no Inits
// counter, so its columns run 1 to 21 without gaps, unlike table 6, which leaves out 3, 4, 12, 13,
// 19, 20, 26 and 27. As in table 6, each counter appears four times with the same ADSL_CTR_
// argument, once for each of the sources Now, Curr15Min, Curr1Day and Prev1Day. The rows whose
// argument is 0 take their value from the source alone, such as the interval counts and elapsed
// times. This list, like table 6's, has 21 entries.
#define LOOPMIB_PERF_ATUR(XX)                                                                      \
    XX(adslAturPerfLofs, 7, 1, Now, ADSL_CTR_ATUR_LOFS)                                            \
    XX(adslAturPerfLoss, 7, 2, Now, ADSL_CTR_ATUR_LOSS)                                            \
    XX(adslAturPerfLprs, 7, 3, Now, ADSL_CTR_ATUR_LPRS)                                            \
    XX(adslAturPerfESs, 7, 4, Now, ADSL_CTR_ATUR_ESS)                                              \
    XX(adslAturPerfValidIntervals, 7, 5, ValidIntervals, 0)                                        \
    XX(adslAturPerfInvalidIntervals, 7, 6, InvalidIntervals, 0)                                    \
    XX(adslAturPerfCurr15MinTimeElapsed, 7, 7, Elapsed15Min, 0)                                    \
    XX(adslAturPerfCurr15MinLofs, 7, 8, Curr15Min, ADSL_CTR_ATUR_LOFS)                             \
    XX(adslAturPerfCurr15MinLoss, 7, 9, Curr15Min, ADSL_CTR_ATUR_LOSS)                             \
    XX(adslAturPerfCurr15MinLprs, 7, 10, Curr15Min, ADSL_CTR_ATUR_LPRS)                            \
    XX(adslAturPerfCurr15MinESs, 7, 11, Curr15Min, ADSL_CTR_ATUR_ESS)                              \
    XX(adslAturPerfCurr1DayTimeElapsed, 7, 12, Elapsed1Day, 0)                                     \
    XX(adslAturPerfCurr1DayLofs, 7, 13, Curr1Day, ADSL_CTR_ATUR_LOFS)                              \
    XX(adslAturPerfCurr1DayLoss, 7, 14, Curr1Day, ADSL_CTR_ATUR_LOSS)                              \
    XX(adslAturPerfCurr1DayLprs, 7, 15, Curr1Day, ADSL_CTR_ATUR_LPRS)                              \
    XX(adslAturPerfCurr1DayESs, 7, 16, Curr1Day, ADSL_CTR_ATUR_ESS)                                \
    XX(adslAturPerfPrev1DayMoniSecs, 7, 17, Prev1DaySecs, 0)                                       \
    XX(adslAturPerfPrev1DayLofs, 7, 18, Prev1Day, ADSL_CTR_ATUR_LOFS)                              \
    XX(adslAturPerfPrev1DayLoss, 7, 19, Prev1Day, ADSL_CTR_ATUR_LOSS)                              \
    XX(adslAturPerfPrev1DayLprs, 7, 20, Prev1Day, ADSL_CTR_ATUR_LPRS)                              \
    XX(adslAturPerfPrev1DayESs, 7, 21, Prev1Day, ADSL_CTR_ATUR_ESS)

// The ATU-C interval table, arc 8: column 1 is not listed, and columns 4 and 5 are left out just
// as in the performance table. Each counter uses the Interval source with the same ADSL_CTR_
// argument as its performance columns, so an interval row and a current-period row read the same
// counter word. Column 8 uses IntervalValid with argument 0. The tests give its instances as an
// ifIndex followed by an interval number, and only the valid intervals of that line answer.
#define LOOPMIB_INTERVAL_ATUC(XX)                                                                  \
    XX(adslAtucIntervalLofs, 8, 2, Interval, ADSL_CTR_ATUC_LOFS)                                   \
    XX(adslAtucIntervalLoss, 8, 3, Interval, ADSL_CTR_ATUC_LOSS)                                   \
    XX(adslAtucIntervalESs, 8, 6, Interval, ADSL_CTR_ATUC_ESS)                                     \
    XX(adslAtucIntervalInits, 8, 7, Interval, ADSL_CTR_ATUC_INITS)                                 \
    XX(adslAtucIntervalValidData, 8, 8, IntervalValid, 0)

// The ATU-R interval table, arc 9: column 1 is not listed, columns 2 to 5 are the four ATU-R
// counters with Lprs at 4, and column 6 is the valid-data flag. Its five entries are in the same
// order as the ATU-C list, but the columns are one lower after Loss, because this table leaves no
// gap for counters it lacks.
#define LOOPMIB_INTERVAL_ATUR(XX)                                                                  \
    XX(adslAturIntervalLofs, 9, 2, Interval, ADSL_CTR_ATUR_LOFS)                                   \
    XX(adslAturIntervalLoss, 9, 3, Interval, ADSL_CTR_ATUR_LOSS)                                   \
    XX(adslAturIntervalLprs, 9, 4, Interval, ADSL_CTR_ATUR_LPRS)                                   \
    XX(adslAturIntervalESs, 9, 5, Interval, ADSL_CTR_ATUR_ESS)                                     \
    XX(adslAturIntervalValidData, 9, 6, IntervalValid, 0)

// Channel performance and interval tables: (prefix, table, first counter word).
#define LOOPMIB_CHAN_PERF(XX, P, T, W)                                                             \
    XX(P##ReceivedBlks, T, 1, Now, W)                                                              \
    XX(P##TransmittedBlks, T, 2, Now, W + 1)                                                       \
    XX(P##CorrectedBlks, T, 3, Now, W + 2)                                                         \
    XX(P##UncorrectBlks, T, 4, Now, W + 3)                                                         \
    XX(P##PerfValidIntervals, T, 5, ValidIntervals, 0)                                             \
    XX(P##PerfInvalidIntervals, T, 6, InvalidIntervals, 0)                                         \
    XX(P##PerfCurr15MinTimeElapsed, T, 7, Elapsed15Min, 0)                                         \
    XX(P##PerfCurr15MinReceivedBlks, T, 8, Curr15Min, W)                                           \
    XX(P##PerfCurr15MinTransmittedBlks, T, 9, Curr15Min, W + 1)                                    \
    XX(P##PerfCurr15MinCorrectedBlks, T, 10, Curr15Min, W + 2)                                     \
    XX(P##PerfCurr15MinUncorrectBlks, T, 11, Curr15Min, W + 3)                                     \
    XX(P##PerfCurr1DayTimeElapsed, T, 12, Elapsed1Day, 0)                                          \
    XX(P##PerfCurr1DayReceivedBlks, T, 13, Curr1Day, W)                                            \
    XX(P##PerfCurr1DayTransmittedBlks, T, 14, Curr1Day, W + 1)                                     \
    XX(P##PerfCurr1DayCorrectedBlks, T, 15, Curr1Day, W + 2)                                       \
    XX(P##PerfCurr1DayUncorrectBlks, T, 16, Curr1Day, W + 3)                                       \
    XX(P##PerfPrev1DayMoniSecs, T, 17, Prev1DaySecs, 0)                                            \
    XX(P##PerfPrev1DayReceivedBlks, T, 18, Prev1Day, W)                                            \
    XX(P##PerfPrev1DayTransmittedBlks, T, 19, Prev1Day, W + 1)                                     \
    XX(P##PerfPrev1DayCorrectedBlks, T, 20, Prev1Day, W + 2)                                       \
    XX(P##PerfPrev1DayUncorrectBlks, T, 21, Prev1Day, W + 3)

// The interval counterpart of LOOPMIB_CHAN_PERF: the same P prefix and W base, with columns 2 to 5
// taking W to W + 3 in the same order, so each interval column reads the same counter word as the
// performance columns of that name. With P = adslAtucChan, the first entry pastes to
// adslAtucChanIntervalReceivedBlks. Column 1 is not listed, and column 6 uses IntervalValid.
#define LOOPMIB_CHAN_INTERVAL(XX, P, T, W)                                                         \
    XX(P##IntervalReceivedBlks, T, 2, Interval, W)                                                 \
    XX(P##IntervalTransmittedBlks, T, 3, Interval, W + 1)                                          \
    XX(P##IntervalCorrectedBlks, T, 4, Interval, W + 2)                                            \
    XX(P##IntervalUncorrectBlks, T, 5, Interval, W + 3)                                            \
    XX(P##IntervalValidData, T, 6, IntervalValid, 0)

// All entries indexed by line and interval, in registration order: 21 + 21 + 5 + 5 + 2 × 21 + 2 ×
// 5 = 104 objects. The last one is adslAturChanIntervalValidData, which the start test finds at
// row 103. Tables 10 and 12 share the ATU-C receive-block base word, and tables 11 and 13 share
// the ATU-R one, so a channel's interval columns read the same four words as its performance
// columns. Changing the order here changes the row numbers in the registration table.
#define LOOPMIB_PERF_OBJECTS(XX)                                                                   \
    LOOPMIB_PERF_ATUC(XX)                                                                          \
    LOOPMIB_PERF_ATUR(XX)                                                                          \
    LOOPMIB_INTERVAL_ATUC(XX)                                                                      \
    LOOPMIB_INTERVAL_ATUR(XX)                                                                      \
    LOOPMIB_CHAN_PERF(XX, adslAtucChan, 10, ADSL_CTR_ATUC_RX_BLKS)                                 \
    LOOPMIB_CHAN_PERF(XX, adslAturChan, 11, ADSL_CTR_ATUR_RX_BLKS)                                 \
    LOOPMIB_CHAN_INTERVAL(XX, adslAtucChan, 12, ADSL_CTR_ATUC_RX_BLKS)                             \
    LOOPMIB_CHAN_INTERVAL(XX, adslAturChan, 13, ADSL_CTR_ATUR_RX_BLKS)

// The alarm-profile table, arc 15, with 9 objects, indexed by the ten-digit profile name rather
// than by ifIndex. The threshold rows take an ADSL_THRESH_ argument. ATU-C has no Lprs threshold,
// so its columns 4 and 5 are left out, while ATU-R has Lofs, Loss, Lprs and ESs at 12 to 15. The
// two Const rows answer the fixed values 2 for trap enable and 1 for row status, which
// GetAcceptsExactlyTenDigits checks.
#define LOOPMIB_PROFILE_OBJECTS(XX)                                                                \
    XX(adslAtucThresh15MinLofs, 15, 2, Threshold, ADSL_THRESH_ATUC_LOFS)                           \
    XX(adslAtucThresh15MinLoss, 15, 3, Threshold, ADSL_THRESH_ATUC_LOSS)                           \
    XX(adslAtucThresh15MinESs, 15, 6, Threshold, ADSL_THRESH_ATUC_ESS)                             \
    XX(adslAtucInitFailureTrapEnable, 15, 11, Const, 2)                                            \
    XX(adslAturThresh15MinLofs, 15, 12, Threshold, ADSL_THRESH_ATUR_LOFS)                          \
    XX(adslAturThresh15MinLoss, 15, 13, Threshold, ADSL_THRESH_ATUR_LOSS)                          \
    XX(adslAturThresh15MinLprs, 15, 14, Threshold, ADSL_THRESH_ATUR_LPRS)                          \
    XX(adslAturThresh15MinESs, 15, 15, Threshold, ADSL_THRESH_ATUR_ESS)                            \
    XX(adslLineAlarmConfProfileRowStatus, 15, 20, Const, 1)
// clang-format on
